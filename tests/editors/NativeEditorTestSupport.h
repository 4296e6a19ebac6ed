#pragma once

// Shared by the native editor's tests: a real processor whose only search folder holds the fixtures
// asked for (none: an empty roll), and a native editor over it on a clock the test moves.

#include "ReferencePictures.h"
#include "TestSupport.h"
#include "editors/VantrelEditor.h"
#include "processor/VantrelProcessor.h"

namespace vantrel::test
{
struct NativeEditorTest : public ::testing::Test
{
    void useFixtures (const juce::StringArray& names)
    {
        getTestSettingsFolder (true);
        fixtures.deleteRecursively();
        fixtures.createDirectory();

        for (const auto& name : names)
        {
            const auto bundle = getFixtureBundle (name);
            bundle.copyDirectoryTo (fixtures.getChildFile (bundle.getFileName()));
        }

        processor.setScanFolders ({ fixtures.getFullPathName() }, false);
    }

    std::unique_ptr<VantrelEditor> openEditor()
    {
        auto editor = std::make_unique<VantrelEditor> (processor);
        editor->setClock ([this] { return clockMs; });
        return editor;
    }

    // Moves the clock on and runs one animation tick.
    void tick (VantrelEditor& editor, double milliseconds)
    {
        clockMs += milliseconds;
        editor.timerCallback();
    }

    bool waitForState (VantrelEditor& editor, EditorState wanted, int timeoutMs = 30000)
    {
        return pumpUntil ([&] { return editor.getState() == wanted; }, timeoutMs);
    }

    // From opening to the landed fixture's editor in the drawer.
    bool rollToShown (VantrelEditor& editor)
    {
        if (! waitForState (editor, EditorState::landing))
            return false;

        tick (editor, 620.0);
        return editor.getState() == EditorState::shown && editor.getHostedEditor() != nullptr;
    }

    ScopedEnv spin { "VANTREL_MIN_SPIN_MS", juce::String ("0") };
    ScopedEnv noPrefetch { "VANTREL_PREFETCH", juce::String ("0") };
    juce::File fixtures = getTestHome().getChildFile ("fixture-vst3");
    double clockMs = 100000.0;
    VantrelProcessor processor;
};
} // namespace vantrel::test
