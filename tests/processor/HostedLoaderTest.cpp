/*
 * Drives the loading and installing of hosted VST3 effects into VantrelProcessor. A roll or a
 * direct load creates an instance, arranges its buses, chooses a preset or restores a state,
 * prepares it and swaps it in. The tests check the status snapshots seen by the editors, the log
 * lines and their order, the result file and the roll history. The generation passed with each
 * load decides which of two overlapping loads installs. A failure at any step leaves the previous
 * effect installed and audible. Environment switches fixed per test keep prefetching, spin time,
 * level matching and fades from disturbing the measurements.
 */
#include "RollTestSupport.h"
#include "processor/HostedLoader.h"
#include "roll/RollHistory.h"

#include <thread>

using namespace vantrel::test;

namespace
{
// Splits on \n only, so each line keeps the \r the result file ends it with, as the expectations
// below show; removing empty strings drops the piece after the final newline.
juce::StringArray readResultLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", {});
    lines.removeEmptyStrings();
    return lines;
}

// The separator the log puts between a name and its detail, built from UTF-8 bytes so it compares
// equal to the text read from the log.
const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
// Rolls "Test Gain" into a prepared processor without level matching and sets it to -20 dB, so
// that the effect shows in the output.
void playQuietGain (VantrelProcessor& p)
{
    // With peak matching off, the output level is the effect's own gain. A failed ASSERT here only
    // leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    p.setPeakMatchEnabled (false);
    p.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    // The Gain parameter maps value v to v * 52 - 40 dB, so 20/52 gives 20 - 40 = -20 dB, a linear
    // gain of 0.1.
    findParameter (*p.getHostedInstance(), "Gain")->setValueNotifyingHost (20.0f / 52.0f);
    ASSERT_NEAR (processAndMeasureGain (p), 0.1f, 1e-4f);
}
} // namespace

TEST (HostedLoader, RolledEffectIsCreatedConfiguredSwappedInAndReported)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));

    // A real roll: the search folders hold only this effect.
    const auto gain = *findTypes (copyBundleToUserVst3 (getFixtureBundle ("Test Gain")))[0];

    VantrelProcessor p;
    p.prepareToPlay (48000.0, 256);
    StatusRecorder recorder (p);

    // The roll runs asynchronously. The second argument of waitForInstall is the serial before the
    // awaited install: 0 here, and 1 before the second roll.
    p.requestRoll();
    ASSERT_TRUE (waitForInstall (p, 0));

    // rolling -> loading -> ready, each seen by the editors
    ASSERT_EQ (recorder.seen.size(), 3u);
    // The phases seen in these tests: 1 rolling, 2 loading, 3 ready, 4 failed.
    EXPECT_EQ (recorder.seen[0].phase, 1);
    EXPECT_EQ (recorder.seen[0].title, "Rolling the dice...");
    EXPECT_EQ (recorder.seen[0].detail, "Looking through your VST3 folders.");
    EXPECT_EQ (recorder.seen[1].phase, 2);
    EXPECT_EQ (recorder.seen[1].title, "Loading Test Gain...");
    EXPECT_EQ (recorder.seen[1].detail, "Fixture Works");
    // The serial is still 0 while loading; it reaches 1 only when the install completes.
    EXPECT_EQ (recorder.seen[1].serial, 0);

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.phase, 3);
    EXPECT_EQ (s.title, "A vantrel occurred");
    // Once ready, a rolled effect's detail is its category, where the loading status showed the
    // manufacturer.
    EXPECT_EQ (s.detail, gain.category);
    EXPECT_EQ (s.pluginName, "Test Gain");
    EXPECT_EQ (s.manufacturer, "Fixture Works");
    EXPECT_TRUE (s.presetName.isNotEmpty());
    EXPECT_GE (s.presetCount, 1);
    EXPECT_EQ (s.serial, 1);
    EXPECT_FALSE (p.isBusy());

    auto* hosted = p.getHostedInstance();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getTotalNumInputChannels(), 2);
    EXPECT_EQ (hosted->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getLatencySamples(), 0);

    const auto log = readLogTexts();
    // The preset line shows the index 1-based, so index 0 of 3 presets reads "(1/3)".
    const juce::String expectedInOrder[] = {
        "---- roll requested (gen 1) ----",
        "load: instantiate begin \"Test Gain\" | " + gain.fileOrIdentifier,
        "load: instantiate ok \"Test Gain\"",
        "install: begin \"Test Gain\"" + dash + "configuring buses",
        "install: buses ok in=2 out=2",
        "install: choosing preset \"Test Gain\"",
        "install: preset \"" + s.presetName + "\" (" + juce::String (s.presetIndex + 1) + "/"
            + juce::String (s.presetCount) + ")",
        "install: prepareToPlay \"Test Gain\"",
        "install: prepareToPlay ok",
        "install: READY \"Test Gain\"" + dash + "preset \"" + s.presetName + "\"",
    };

    // The search starts after the previous match, so these lines must appear in this order, with
    // other lines allowed between them.
    int at = 0;
    for (const auto& line : expectedInOrder)
    {
        const int found = findLogLine (log, line, at);
        ASSERT_GE (found, 0) << "missing or out of order: " << line << "\nlog:\n" << log.joinIntoString ("\n");
        // The preset line only has to be found; every other line must equal its found log line
        // exactly.
        if (! line.startsWith ("install: preset "))
            EXPECT_EQ (log[found], line);
        at = found + 1;
    }

    // Rolled installs go into the roll history.
    EXPECT_EQ (getRollHistorySnapshot().rizazaz[0], makeRollHistoryKey (gain));

    // A second roll installs again: the serial counts installs.
    p.requestRoll();
    // The search folders hold only Test Gain, so the second roll installs the same effect again.
    ASSERT_TRUE (waitForInstall (p, 1));
    EXPECT_EQ (p.getStatusSnapshot().serial, 2);
    EXPECT_EQ (p.getStatusSnapshot().pluginName, "Test Gain");
}

TEST (HostedLoader, TwoQuickRollsInstallOnlyTheNewer)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    StatusRecorder recorder (p);

    // Each requestRoll advances the generation. The first holdSpinThenLoad carries the generation
    // from before the second roll, so its instance counts as stale when it arrives.
    p.requestRoll();
    p.holdSpinThenLoad (describeFixture ("Test Gain"), p.getGeneration());
    // Statuses from before the second roll may name Test Gain; none after it may.
    const auto seenBeforeSecondRoll = recorder.seen.size();
    p.requestRoll();
    p.holdSpinThenLoad (describeFixture ("Test Programs"), p.getGeneration());

    ASSERT_TRUE (waitForInstall (p, 0));
    // Gives any late callback from the older load time to arrive, so a stray install of it would
    // show in the checks below.
    pumpMessages (100);

    EXPECT_EQ (p.getStatusSnapshot().pluginName, "Test Programs");
    EXPECT_EQ (p.getStatusSnapshot().serial, 1);
    EXPECT_EQ (p.getHostedInstance()->getName(), "Test Programs");

    for (size_t i = seenBeforeSecondRoll; i < recorder.seen.size(); ++i)
        EXPECT_FALSE (recorder.seen[i].title.contains ("Test Gain")) << recorder.seen[i].title;

    // The older instance was created and then dropped before any install step.
    EXPECT_TRUE (logContains ("load: instantiate ok \"Test Gain\""));
    EXPECT_EQ (findLogLine (readLogTexts(), "install: begin \"Test Gain\""), -1);
}

TEST (HostedLoader, FailedCreationReportsAndKeepsThePreviousEffect)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    // No matching fade, so the level can be measured straight after a failed roll.
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_NO_FATAL_FAILURE (playQuietGain (p));
    auto* installed = p.getHostedInstance();

    auto bogus = describeFixture ("Test Gain");
    bogus.name = "Bogus";
    // A bundle path under the test home where nothing exists, so creating the instance fails.
    bogus.fileOrIdentifier = getTestHome().getChildFile ("nowhere/Bogus.vst3").getFullPathName();
    EXPECT_FALSE (rollInto (p, bogus));

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.phase, 4);
    EXPECT_EQ (s.title, "Could not load Bogus");
    EXPECT_TRUE (s.detail.isNotEmpty());
    // The failure status still names the installed effect, and its serial stays 1.
    EXPECT_EQ (s.pluginName, "Test Gain");
    EXPECT_EQ (s.serial, 1);
    EXPECT_EQ (p.getHostedInstance(), installed);

    EXPECT_NEAR (processAndMeasureGain (p), 0.1f, 1e-4f);

    // The same detail text appears in the load log line and in the ERROR line.
    EXPECT_TRUE (logContains ("load: instantiate FAILED \"Bogus\"" + dash + s.detail));
    EXPECT_TRUE (logContains ("ERROR: Could not load Bogus" + dash + s.detail));

    // A VST3 that gives no reason gets the stock detail and the stock log text.
    struct Case
    {
        juce::String error, detail;
    } cases[] = {
        { "", "The VST3 rejected the load request." },
        { "Unable to load", "Unable to load" },
    };

    for (const auto& c : cases)
    {
        // Delivers a creation result with no instance, as a failed creation would. It passes the
        // current generation so the result is not ignored as stale; an empty error gets the stock
        // detail, and any other error text becomes the detail as it is.
        p.onInstanceCreated (nullptr, c.error, bogus, {}, false, p.getGeneration());
        EXPECT_EQ (p.getStatusSnapshot().detail, c.detail);
        EXPECT_EQ (p.getHostedInstance(), installed);
    }
}

// JUCE's hosting opens the library by name, and a pipe opened for reading waits for a writer: a
// bundle with a pipe in its library's place fails to load, with the stock texts, and the message
// thread goes on.
TEST (HostedLoader, APipeInPlaceOfTheLibraryFailsTheLoadAndThePreviousEffectPlaysOn)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_NO_FATAL_FAILURE (playQuietGain (p));
    auto* installed = p.getHostedInstance();

    const auto bundle = copyBundle (getFixtureBundle ("Test Gain"), getTestHome().getChildFile ("piped/Piped Gain.vst3"));
    const auto library = findLibrary (bundle);
    // The library file is replaced by a named pipe of the same name, so opening it for reading
    // waits for a writer that never comes.
    ASSERT_TRUE (library.deleteFile());
    ASSERT_TRUE (makeFifo (library));

    auto piped = describeFixture ("Test Gain");
    piped.name = "Piped Gain";
    piped.fileOrIdentifier = bundle.getFullPathName();
    EXPECT_FALSE (rollInto (p, piped));

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.title, "Could not load Piped Gain");
    EXPECT_EQ (s.detail, "The VST3 rejected the load request.");
    EXPECT_EQ (p.getHostedInstance(), installed);
    EXPECT_NEAR (processAndMeasureGain (p), 0.1f, 1e-4f);
}

TEST (HostedLoader, BusesFollowTheProcessorAndTheResultFileSaysSo)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto resultFile = getTestHome().getChildFile ("result.txt");
    // The loads write their result file to this path, which the test reads after each roll.
    ScopedEnv result ("VANTREL_RESULT_FILE", resultFile.getFullPathName());

    struct Case
    {
        const char* fixture;
        int ins, outs;
        const char* lines[4];
    } cases[] = {
        { "Test Mono", 1, 1, { "audioBusesReady=1", "inputs=1", "outputs=1", "audioProbeProcessed=1" } },
        { "Test No Outputs", 2, 0, { "audioBusesReady=0", "inputs=2", "outputs=0", "audioProbeProcessed=0" } },
        { "Test Gain", 2, 2, { "audioBusesReady=1", "inputs=2", "outputs=2", "audioProbeProcessed=1" } },
    };

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);

    for (const auto& c : cases)
    {
        // Deleted before each roll, so the lines read afterwards come from this install alone.
        resultFile.deleteFile();
        ASSERT_TRUE (rollInto (p, describeFixture (c.fixture))) << c.fixture;

        EXPECT_EQ (p.getHostedInstance()->getTotalNumInputChannels(), c.ins) << c.fixture;
        EXPECT_EQ (p.getHostedInstance()->getTotalNumOutputChannels(), c.outs) << c.fixture;

        const auto lines = readResultLines (resultFile);
        // Ten lines: plugin, manufacturer, preset, the four bus and probe lines, then further
        // measurements. Test No Outputs still installs even though its buses are not ready and the
        // probe does not run.
        ASSERT_EQ (lines.size(), 10) << c.fixture;
        EXPECT_EQ (lines[0], "plugin=" + juce::String (c.fixture) + "\r");
        EXPECT_EQ (lines[1], "manufacturer=Fixture Works\r");
        EXPECT_EQ (lines[2], "preset=" + p.getStatusSnapshot().presetName + "\r");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (lines[3 + i], juce::String (c.lines[i]) + "\r") << c.fixture;
    }

    const auto lines = readResultLines (resultFile);
    // The last install was Test Gain. "inputRms=0.12345678\r" sets the length, so the value is
    // below 1 with eight digits after the point.
    EXPECT_EQ (lines[7].upToFirstOccurrenceOf (".", false, false), "inputRms=0");
    EXPECT_EQ (lines[7].length(), juce::String ("inputRms=0.12345678\r").length());
}

TEST (HostedLoader, ConfigureHostedBusesTriesBothLayoutsThenGivesUp)
{
    using S = juce::AudioChannelSet;
    struct Case
    {
        const char* fixture;
        S set;
        bool ready;
        int ins, outs;
    } cases[] = {
        { "Test Gain", S::stereo(), true, 2, 2 },        { "Test Gain", S::mono(), true, 1, 1 },
        { "Test Gain", S::create5point1(), true, 2, 2 }, { "Test Gain", S(), true, 2, 2 },
        { "Test Mono", S::stereo(), true, 1, 1 },        { "Test No Outputs", S::stereo(), false, 2, 0 },
        { "Test Instrument", S::stereo(), true, 0, 2 },
    };

    // Test Gain takes mono or stereo; asked for 5.1 or an empty set it ends at two channels each
    // way. Test Mono stays 1 in and 1 out when asked for stereo, and the instrument has no inputs.
    // Only the effect without outputs reports not ready.
    for (const auto& c : cases)
    {
        auto instance = createInstance (describeFixture (c.fixture));
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (configureHostedBuses (*instance, c.set), c.ready) << c.fixture << " " << c.set.getDescription();
        EXPECT_EQ (instance->getTotalNumInputChannels(), c.ins) << c.fixture << " " << c.set.getDescription();
        EXPECT_EQ (instance->getTotalNumOutputChannels(), c.outs) << c.fixture << " " << c.set.getDescription();
    }

    auto noOutputs = createInstance (describeFixture ("Test No Outputs"));
    EXPECT_FALSE (applyBusLayoutToHosted (*noOutputs, S::stereo()));
}

TEST (HostedLoader, InstallBeforePrepareSkipsPreparing)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv match ("VANTREL_MATCH", juce::String ("0"));
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));

    VantrelProcessor p;
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    EXPECT_EQ (p.getStatusSnapshot().phase, 3);
    EXPECT_EQ (findLogLine (readLogTexts(), "install: prepareToPlay"), -1);

    // The host prepares later; the hosted effect is prepared with it, for the host's settings.
    p.prepareToPlay (48000.0, 128);
    // Installed before any prepare, the hosted effect is prepared only when the host prepares, and
    // it takes the host's rate and block size.
    auto* hosted = p.getHostedInstance();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getSampleRate(), 48000.0);
    EXPECT_EQ (hosted->getBlockSize(), 128);

    // The effect runs: with matching off and no fade, the output is the fixture's gain applied.
    const float gain = juce::Decibels::decibelsToGain (
        findParameter (*hosted, "Gain")->getValue() * 52.0f - 40.0f);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    fillSine (buffer, 48000.0, 440.0, 0.25f);
    // The first block after a prepare is the fade-in, so only the second block is checked.
    p.processBlock (buffer, midi); // the one-block fade-in after a prepare
    juce::AudioBuffer<float> input (2, 128);
    // The last argument starts the sine at sample 128, so this block continues the wave where the
    // first one ended.
    fillSine (input, 48000.0, 440.0, 0.25f, 128);
    buffer.makeCopyOf (input);
    p.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 77), input.getSample (0, 77) * gain, 1e-4f);
}

TEST (HostedLoader, RestoredEffectGetsItsStateAndNoPresetChoice)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    const auto resultFile = getTestHome().getChildFile ("result.txt");
    ScopedEnv result ("VANTREL_RESULT_FILE", resultFile.getFullPathName());
    // A restore loads only from the search folders.
    const auto gain = *findTypes (copyBundleToUserVst3 (getFixtureBundle ("Test Gain")))[0];

    // The state comes from a separate instance with Gain set to 0.25, which the restore must bring
    // back.
    juce::MemoryBlock state;
    {
        auto source = createInstance (gain);
        findParameter (*source, "Gain")->setValueNotifyingHost (0.25f);
        source->getStateInformation (state);
    }

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    StatusRecorder recorder (p);
    // A load with a saved state and true is a restore: its statuses say restoring and restored
    // instead of rolling.
    p.loadHostedPlugin (gain, state, true, p.getGeneration());
    ASSERT_TRUE (waitForInstall (p, 0));

    ASSERT_GE (recorder.seen.size(), 2u);
    EXPECT_EQ (recorder.seen[0].title, "Restoring your vantrel...");
    EXPECT_EQ (recorder.seen[0].detail, "Fixture Works");

    const auto s = p.getStatusSnapshot();
    EXPECT_EQ (s.title, "Vantrel restored");
    // No preset is chosen, so the status reports 0 of 1.
    EXPECT_EQ (s.presetIndex, 0);
    EXPECT_EQ (s.presetCount, 1);
    EXPECT_NEAR (findParameter (*p.getHostedInstance(), "Gain")->getValue(), 0.25f, 1e-4f);

    // A restore writes no preset-choice line, no result file and no roll history entry.
    EXPECT_EQ (findLogLine (readLogTexts(), "install: choosing preset"), -1);
    EXPECT_FALSE (resultFile.exists());
    EXPECT_TRUE (getRollHistorySnapshot().rizazaz.isEmpty());

    // A program effect restored from an empty state reports the program it stands on.
    p.loadHostedPlugin (*findTypes (copyBundleToUserVst3 (getFixtureBundle ("Test Programs")))[0], {}, true,
                        p.getGeneration());
    // The serial was 1 after the first restore. An empty state leaves Test Programs on its own
    // program, which it reports by name along with its count of 5.
    ASSERT_TRUE (waitForInstall (p, 1));
    EXPECT_EQ (p.getStatusSnapshot().presetName, "Init");
    EXPECT_EQ (p.getStatusSnapshot().presetCount, 5);
}

TEST (HostedLoader, InstallWhileAudioRunsOnAnotherThread)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    // The audio thread runs blocks with a continuous sine while the message thread installs five
    // effects. Any NaN or infinity in a block makes getMagnitude non-finite and clears allFinite.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int position = 0;

        while (! stop.load())
        {
            fillSine (buffer, 44100.0, 440.0, 0.25f, position);
            position += 256;
            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                if (! std::isfinite (buffer.getMagnitude (ch, 0, 256)))
                    allFinite = false;

            ++blocks;
            std::this_thread::yield();
        }
    });

    for (const auto* fixture : { "Test Gain", "Test Programs", "Test Latency", "Test Mono", "Test Gain" })
        EXPECT_TRUE (rollInto (p, describeFixture (fixture))) << fixture;

    stop = true;
    audio.join();

    // Every one of the five rolls installed, so the serial reached 5.
    EXPECT_EQ (p.getStatusSnapshot().serial, 5);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (allFinite.load());
}

// "Test Thrower" throws from the calls named in VANTREL_FIXTURE_THROW: JUCE reads the effect's
// state while it creates the instance; the install reads its tail and prepares it, which
// arranges its buses.
TEST (HostedLoader, AThrowWhileCreatingOrInstallingFailsTheLoadAndThePreviousEffectPlaysOn)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    // The result file's measurement prepares the new instance, after which JUCE asks it for its tail.
    ScopedEnv result ("VANTREL_RESULT_FILE", getTestHome().getChildFile ("result.txt").getFullPathName());
    const auto thrower = describeFixture ("Test Thrower");

    VantrelProcessor p;
    ASSERT_NO_FATAL_FAILURE (playQuietGain (p));
    auto* installed = p.getHostedInstance();

    // Each call name makes the effect throw at a different step: getState while creating the
    // instance, and buses, tail and prepare during the install. Every step must end in the same
    // failure status, with the previous effect left in place at its 0.1 gain.
    for (const auto* call : { "getState", "buses", "tail", "prepare" })
    {
        const ScopedEnv arm ("VANTREL_FIXTURE_THROW", juce::String (call));
        EXPECT_FALSE (rollInto (p, thrower)) << call;

        const auto s = p.getStatusSnapshot();
        EXPECT_EQ (s.phase, 4) << call;
        EXPECT_EQ (s.title, "Could not load Test Thrower") << call;
        EXPECT_EQ (s.detail, "The VST3 rejected the load request.") << call;
        EXPECT_EQ (s.pluginName, "Test Gain") << call;
        EXPECT_EQ (s.serial, 1) << call;
        EXPECT_EQ (p.getHostedInstance(), installed) << call;
        EXPECT_NEAR (processAndMeasureGain (p), 0.1f, 1e-4f) << call;
    }

    EXPECT_TRUE (logContains ("ERROR: Could not load Test Thrower" + dash + "The VST3 rejected the load request."));

    // Disarmed, the same effect installs.
    EXPECT_TRUE (rollInto (p, thrower));
    // With no throw armed, the same description installs and replaces Test Gain.
    EXPECT_EQ (p.getStatusSnapshot().pluginName, "Test Thrower");
}

// The processor listens to the installed effect alone: JUCE calls a listener outside its list's
// lock, so a notification from the instance just swapped out may still arrive.
TEST (HostedLoader, OnlyTheInstalledEffectsNotificationsCount)
{
    ScopedEnv prefetch ("VANTREL_PREFETCH", juce::String ("0"));
    ScopedEnv match ("VANTREL_MATCH", juce::String ("1"));
    // A 60-second settle time keeps any settling that a notification starts still on when the
    // checks run.
    ScopedEnv settle ("VANTREL_MATCH_SETTLE_MS", juce::String ("60000"));

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Gain")));
    // Only the address is kept, for comparison; nothing is called through it after the next
    // install.
    juce::AudioProcessor* const previous = p.getHostedInstance(); // gone with the next install; only compared
    ASSERT_TRUE (rollInto (p, describeFixture ("Test Programs")));
    auto* current = p.getHostedInstance();
    ASSERT_NE (static_cast<juce::AudioProcessor*> (current), previous);
    pumpMessages (50);
    ASSERT_FALSE (p.getMatchSnapshot().settling);

    // These calls act as late notifications from the swapped-out instance; none of them may start
    // settling.
    p.audioProcessorParameterChanged (previous, 0, 0.5f);
    p.audioProcessorParameterChangeGestureBegin (previous, 0);
    p.audioProcessorChanged (previous, juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    EXPECT_FALSE (p.getMatchSnapshot().settling) << "a late notification of the effect swapped out";

    // A change made on the installed instance does start settling.
    findParameter (*current, "Level")->setValueNotifyingHost (0.7f);
    EXPECT_TRUE (p.getMatchSnapshot().settling) << "the installed effect's own";
}
