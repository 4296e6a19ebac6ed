// Every test process runs with HOME in a fresh temporary folder, so the settings folder, ~/.vst3
// and the log never touch the real user's files. The main thread is JUCE's message thread.

#include "TestSupport.h"
#include "platform/Platform.h"
#include "platform/WebViewChild.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <unistd.h>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    // A test program hosts the web editor as the standalone program does: JUCE's browser starts its
    // WebKit view in a copy of the program, which lands here.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
    {
        vantrel::platform::guardWebViewChildProcess();

        // A test's hook (see webViewChildNeverAnswers): a process that never answers, which still
        // ends with this program, as the guard above sees to.
        if (std::getenv (vantrel::test::webViewChildNeverAnswers) != nullptr)
            for (;;)
                pause();

        return juce_gtkWebkitMain (argc, argv);
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    char homeTemplate[] = "/tmp/vantrel-test-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("VANTREL_LOG_FILE");

    // Nor do the makers' preset folders.
    vantrel::platform::overrideVendorPresetFolders (vantrel::test::getTestVendorPresetFolders());

    testing::InitGoogleMock (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    // Discovery runs (--gtest_list_tests) and passing runs leave nothing behind.
    juce::File (home).deleteRecursively();
    return result;
}
