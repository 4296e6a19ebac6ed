// A test host for the browser test: a VantrelProcessor whose search folders hold two of our
// fixtures, and its VantrelWebEditor serving our page. It prints, one line each:
//   "idle <json>"  the state document of the fresh processor, before the window opens
//   "page <url>"   our page's address, token included
//   "state <json>" the state document whenever it changes
// and quits when its standard input closes.

#include "TestSupport.h"
#include "editors/PageProtocol.h"
#include "editors/VantrelWebEditor.h"
#include "processor/VantrelProcessor.h"
#include "roll/ScanFolders.h"

#include <iostream>
#include <thread>

namespace
{
void printLine (const juce::String& kind, const juce::String& text)
{
    std::cout << kind << ' ' << text.toStdString() << std::endl;
}

struct StatePrinter : public juce::Timer
{
    explicit StatePrinter (VantrelWebEditor& e) : editor (e) { startTimer (50); }

    void timerCallback() override
    {
        const auto text = juce::JSON::toString (editor.buildStateJson(), true, 15);

        if (text != last)
            printLine ("state", last = text);
    }

    VantrelWebEditor& editor;
    juce::String last;
};
} // namespace

int main()
{
    // The WebKit window of the editor shows a blank page: only the test's browser polls.
    setenv ("VANTREL_UI_URL", "about:blank", 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto fixtures = home.getChildFile ("fixture-vst3");
    const auto extra = home.getChildFile ("extra-vst3");
    fixtures.createDirectory();
    extra.createDirectory();

    for (const auto* name : { "Test Gain", "Test Programs" })
    {
        const auto bundle = vantrel::test::getFixtureBundle (name);
        bundle.copyDirectoryTo (fixtures.getChildFile (bundle.getFileName()));
    }

    auto processor = std::make_unique<VantrelProcessor>();
    processor->setScanFolders ({ fixtures.getFullPathName(), extra.getFullPathName() }, false);

    printLine ("idle", juce::JSON::toString (vantrel::page::buildStateDocument (processor->getStatusSnapshot(), false, {},
                                                                                processor->getMatchSnapshot(),
                                                                                processor->getBandSettings(),
                                                                                processor->getScanFolderSnapshot()),
                                             true, 15));

    auto editor = std::make_unique<VantrelWebEditor> (*processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    printLine ("page", editor->getPageBridge().getOrigin() + "/vantrel/ui/index.html?plugin=1&token="
                           + editor->getPageBridge().getToken());

    auto printer = std::make_unique<StatePrinter> (*editor);

    std::thread stdinWatcher ([] {
        std::string line;
        while (std::getline (std::cin, line)) {}
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    stdinWatcher.join();

    printer.reset();
    editor.reset();
    processor.reset();
    return 0;
}
