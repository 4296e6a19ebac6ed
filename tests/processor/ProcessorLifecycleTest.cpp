#include "TestSupport.h"
#include "processor/VantrelProcessor.h"
#include "SlowFolderWalks.h"
#include "roll/BundleDiscovery.h"

using Layout = juce::AudioProcessor::BusesLayout;

namespace
{
Layout makeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out, bool withInput = true)
{
    Layout layout;
    if (withInput)
        layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorLifecycle, IdentityProgramsAndMidi)
{
    VantrelProcessor p;
    EXPECT_EQ (p.getName(), "Vantrel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Vantrel");
    EXPECT_EQ (p.getProgramName (5), "Vantrel");
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Vantrel");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST (ProcessorLifecycle, StartsIdleWithTheWelcomeStatus)
{
    VantrelProcessor p;
    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.phase, 0);
    EXPECT_EQ (s.title, "Ready for a vantrel");
    EXPECT_EQ (s.detail, "Open the window or press Roll Again to choose a VST3.");
    EXPECT_TRUE (s.pluginName.isEmpty());
    EXPECT_EQ (s.serial, 0);
    EXPECT_FALSE (p.isBusy());
    EXPECT_EQ (p.getHostedInstance(), nullptr);
}

TEST (ProcessorLifecycle, BusLayouts)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        Layout layout;
        bool supported;
        const char* what;
    } cases[] = {
        { makeLayout (S::stereo(), S::stereo()), true, "stereo in and out" },
        { makeLayout (S::mono(), S::mono()), true, "mono in and out" },
        { makeLayout (S::mono(), S::stereo()), false, "mono in, stereo out" },
        { makeLayout (S::stereo(), S::mono()), false, "stereo in, mono out" },
        { makeLayout ({}, S::stereo(), false), false, "no input bus" },
        { makeLayout (S::create5point1(), S::create5point1()), false, "5.1" },
        { makeLayout (S::disabled(), S::disabled()), false, "disabled" },
    };

    VantrelProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.supported) << c.what;
}

TEST (ProcessorLifecycle, PrepareReplacesBadSettingsAndPassesAudioThrough)
{
    VantrelProcessor p;
    p.prepareToPlay (0.0, 0);
    EXPECT_TRUE (p.isPrepared());
    EXPECT_EQ (p.getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (p.getCurrentBlockSize(), 1);

    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (p.getCurrentBlockSize(), 256);

    // A prepare fades the output in over 300 ms (the level matcher's full reset); past that,
    // with nothing hosted, the input passes unchanged.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    for (int b = 0; b < 60; ++b)
    {
        vantrel::test::fillSine (buffer, 48000.0, 1000.0, 0.5f, b * 256);
        p.processBlock (buffer, midi);
    }

    vantrel::test::fillSine (buffer, 48000.0, 1000.0, 0.5f, 60 * 256);
    juce::AudioBuffer<float> input (buffer);
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

    p.releaseResources();
    EXPECT_FALSE (p.isPrepared());
}

TEST (ProcessorLifecycle, ThePoolIsOneThreadNamedVantrelScanner)
{
    const auto namedThreads = [] {
        int count = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            count += task.getChildFile ("comm").loadFileAsString().trim() == "Vantrel scanner" ? 1 : 0;
        return count;
    };

    // The thread names itself once it runs, and is gone once joined: wait for each.
    const auto becomes = [&] (int count)
    {
        for (int i = 0; i < 200 && namedThreads() != count; ++i)
            juce::Thread::sleep (10);
        return namedThreads();
    };

    const auto before = namedThreads();
    {
        VantrelProcessor processor;
        EXPECT_EQ (becomes (before + 1), before + 1);
    }
    EXPECT_EQ (becomes (before), before);
}

#if JUCE_LINUX
// A processor deleted while its scanner thread walks a large folder tree, which also holds the two
// links of a loop that a walk without a check for folders already walked never gets out of: the
// walk stops at once, so the host's thread is not held, the scanner thread is not killed by force
// (which would take the process with it) and nothing of the walk is kept. The tree is first the
// platform's preset folder (the roll's .vstpreset index), then the search folder.
TEST (ProcessorLifecycle, DeletionStopsAFolderWalkUnderWay)
{
    const auto home = vantrel::test::getTestHome();
    const auto tree = home.getChildFile (".vst3/presets");
    vantrel::test::makeSlowFolderTree (tree);
    ASSERT_TRUE (tree.getChildFile ("Alpha.vst3").createDirectory());
    ASSERT_TRUE (tree.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (juce::File::createSymbolicLink (tree.getChildFile ("self"), ".", false));
    ASSERT_TRUE (juce::File::createSymbolicLink (tree.getChildFile ("sub/up"), "..", false));
    vantrel::test::changeSearchFolders ({ {}, false });

    vantrel::test::FolderOpenWatch watch (tree);

    const auto deleteDuringWalk = [&watch] (const char* what,
                                            const std::function<void (VantrelProcessor&)>& start)
    {
        SCOPED_TRACE (what);
        auto processor = std::make_unique<VantrelProcessor>();
        watch.forgetOpens();
        start (*processor);
        ASSERT_TRUE (watch.waitForOpen (10000)) << "no walk began";

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

        // What the stopped job posted finds no processor.
        vantrel::test::pumpMessages (100);
    };

    deleteDuringWalk ("a roll's preset folder walk", [] (VantrelProcessor& p) { p.requestRoll(); });

    const auto searchFolder = home.getChildFile ("tree");
    ASSERT_TRUE (tree.moveFileTo (searchFolder));
    vantrel::test::changeSearchFolders ({ { searchFolder.getFullPathName() }, false });

    deleteDuringWalk ("a roll's search folder walk", [] (VantrelProcessor& p) { p.requestRoll(); });
    deleteDuringWalk ("a re-walk", [] (VantrelProcessor& p) { p.rewalkFolders(); });

    for (const auto& line : vantrel::test::readLogTexts ("scan: "))
        EXPECT_FALSE (line.contains (" bundle(s) found in ")) << line;
    EXPECT_EQ (knownBundleCount.load(), -1);
}
#endif
