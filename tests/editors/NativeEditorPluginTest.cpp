// Vantrel.vst3 in a host: VANTREL_UI=native gives the plug-in's window the native editor, which a host
// sees by its size (the empty design, 960 x 786; the page's window is 960 x 812).

#include "TestSupport.h"

using namespace vantrel::test;

TEST (NativeEditorPlugin, TheHostedPluginOpensTheWindowThatVantrelUiNames)
{
    const ScopedEnv blankPage ("VANTREL_UI_URL", juce::String ("about:blank"));
    const ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));
    auto types = findTypes (getVantrelBundle());
    ASSERT_EQ (types.size(), 1);

    const std::pair<const char*, juce::Point<int>> cases[] = { { "native", { 960, 786 } }, { "web", { 960, 812 } } };

    for (const auto& [ui, size] : cases)
    {
        SCOPED_TRACE (ui);
        const ScopedEnv choice ("VANTREL_UI", juce::String (ui));
        auto instance = createInstance (*types.getFirst());
        ASSERT_NE (instance, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        pumpMessages (100);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), size);

        editor.reset();
        instance.reset();
    }
}

// The page's answers reach the window when the plug-in's JUCE serves its messages through the host.
TEST (NativeEditorPlugin, ThePageAnswersThePluginsWindowInAHost)
{
    const ScopedEnv ownPage ("VANTREL_UI_URL", std::nullopt);
    const ScopedEnv web ("VANTREL_UI", std::nullopt);
    const ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));
    auto types = findTypes (getVantrelBundle());
    ASSERT_EQ (types.size(), 1);

    auto instance = createInstance (*types.getFirst());
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    EXPECT_TRUE (pumpUntil ([] { return ! readLogTexts ("editor: the page answered after ").isEmpty(); }, 60000))
        << readLogTexts().joinIntoString ("\n");

    editor.reset();
    instance.reset();
}
