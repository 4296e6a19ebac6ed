/*
 * Checks the processor's three-band settings: the defaults and how each kind of change behaves. A
 * structural change (mask or slope) is logged, tells the host about non-parameter state and makes
 * the level match start over. A change of corners only retunes the crossover and lets the matcher
 * settle instead. The tests also cover clamping of the crossover corners, the slope and mask
 * normalisation, solo, and re-preparing. HostDisplayRecorder and ChangeCounter listen to the
 * processor, and logLinesContaining reads the log lines.
 */
#include "LevelMatchTestSupport.h"

#include <limits>

using namespace vantrel::test;

namespace
{
// Records what the processor tells its host.
struct HostDisplayRecorder : juce::AudioProcessorListener
{
    // Registers in the constructor and removes itself in the destructor. It is declared after the
    // processor it listens to, so it is destroyed first.
    explicit HostDisplayRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostDisplayRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notifications with nonParameterStateChanged set are counted, so parameter changes
        // do not add to the count.
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }

    juce::AudioProcessor& processor;
    int stateChanges = 0;
};
} // namespace

TEST (BandSplitter, StartsInactiveWithTheDefaultSettings)
{
    VantrelProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto b = p.getBandSettings();
    EXPECT_EQ (b.lowHz, 200.0f);
    EXPECT_EQ (b.highHz, 2000.0f);
    EXPECT_EQ (b.mask, 7);
    EXPECT_EQ (b.slopeDbPerOctave, 24);
    EXPECT_EQ (b.soloBand, 0);
    EXPECT_FALSE (p.areBandsActive());
    // (0, 0) is channels by samples: no band buffers exist until bands are used.
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (0, 0));
}

TEST (BandSplitter, StructuralChangeLogsResetsAndTellsTheHost)
{
    MatchDriver d;
    // The driver's level match is set up first, so the reset after the structural change shows in
    // its state.
    d.holdMinusSixDb();
    auto& p = d.processor;
    ChangeCounter changes (p);
    HostDisplayRecorder host (p);

    // Going from the default mask 7 to 5 is a structural change.
    p.setBands (200.0f, 2000.0f, 5, 24);

    EXPECT_EQ (logLinesContaining ("bands: ").size(), 1);
    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on low high (200 / 2000 Hz, 24 dB)").size(), 1);
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_TRUE (p.areBandsActive());
    // Two channels by the prepared 512 samples once the bands are active.
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (2, 512));
    EXPECT_FLOAT_EQ (p.getCrossover().sampleRate, 48000.0f);
    EXPECT_EQ (p.getCrossover().slopeIndex, 2);

    // A full re-measure with fade-in.
    const auto out = d.run (0.5f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2);
    // The fade-in keeps the first block's output below 0.05.
    EXPECT_LT (out.getMagnitude (0, 0, 512), 0.05f);

    pumpMessages (50);
    EXPECT_EQ (changes.count, 1);
}

TEST (BandSplitter, FrequencyOnlyChangeKeepsEverythingButTheCorners)
{
    MatchDriver d;
    auto& p = d.processor;
    // This setup is the only structural change in the test, and it comes before the matcher is set
    // up.
    p.setBands (200.0f, 2000.0f, 2, 12);
    d.holdMinusSixDb();
    pumpMessages (20);

    ChangeCounter changes (p);
    HostDisplayRecorder host (p);
    // Channel 0's first stage coefficient is taken to see whether the crossover gets retuned.
    const auto before = p.getCrossover().channelStates[0].stages[0].coefficient;

    p.setBands (400.0f, 3000.0f, 2, 12);

    EXPECT_EQ (logLinesContaining ("bands: ").size(), 1) << "only the first, structural change";
    // Same mask and slope means no non-parameter state notice to the host.
    EXPECT_EQ (host.stateChanges, 0);
    EXPECT_EQ (p.getCrossover().lowHz, 400.0f);
    EXPECT_EQ (p.getCrossover().highHz, 3000.0f);
    EXPECT_NE (p.getCrossover().channelStates[0].stages[0].coefficient, before);
    // With matching on by default, the sweep starts settling instead of a reset.
    EXPECT_TRUE (p.getMatchSnapshot().settling) << "a sweep is settled like a hosted change";

    d.run (0.5f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 3) << "no level-match reset";

    pumpMessages (50);
    EXPECT_GE (changes.count, 1);

    // The same values again: nothing at all.
    const int changesBefore = changes.count;
    // Repeating the current values must not send any change notification.
    p.setBands (400.0f, 3000.0f, 2, 12);
    pumpMessages (50);
    EXPECT_EQ (changes.count, changesBefore);

    const auto b = p.getBandSettings();
    EXPECT_EQ (b.lowHz, 400.0f);
    EXPECT_EQ (b.highHz, 3000.0f);
    EXPECT_EQ (b.slopeDbPerOctave, 12);
}

TEST (BandSplitter, FrequencyChangeWithMatchingOffDoesNotSettle)
{
    VantrelProcessor p;
    p.setPeakMatchEnabled (false);
    p.setBands (300.0f, 2000.0f, 7, 24);
    EXPECT_FALSE (p.getMatchSnapshot().settling);
    pumpMessages (200);
    // With nothing to settle, the processor's timer stops once messages have run.
    EXPECT_FALSE (p.isTimerRunning());
}

TEST (BandSplitter, CrossoverIsClampedWhileTheSettingsReportWhatWasSet)
{
    struct Case
    {
        float low, high;
        float crossLow, crossHigh;
    } cases[] = {
        { 10.0f, 2000.0f, 20.0f, 2000.0f },
        { 1000.0f, 500.0f, 1000.0f, 1000.0f },
        { 200.0f, 30000.0f, 200.0f, 21609.0f },
    };

    // Fresh processor per mask. Moving from the default 7 is structural, so each round first
    // clamps on the structural path and then on the frequency-only path.
    for (const int mask : { 5, 3 }) // the first case of each round is structural, the rest frequency-only
    {
        VantrelProcessor p;
        p.prepareToPlay (44100.0, 512);

        for (const auto& c : cases)
        {
            p.setBands (c.low, c.high, mask, 24);
            const auto b = p.getBandSettings();
            EXPECT_EQ (b.lowHz, c.low);
            EXPECT_EQ (b.highHz, c.high);
            // Below 20 Hz is raised to 20. A high corner under the low one is raised to it (1000 /
            // 1000). 30000 at 44.1 kHz becomes 21609, which is 0.49 × 44100.
            EXPECT_FLOAT_EQ (p.getCrossover().lowHz, c.crossLow) << c.low << "/" << c.high;
            EXPECT_FLOAT_EQ (p.getCrossover().highHz, c.crossHigh) << c.low << "/" << c.high;
        }
    }
}

TEST (BandSplitter, SlopesMapToTheThreeAndTheLogShowsWhatWasAsked)
{
    struct Case
    {
        int asked, reported;
    } cases[] = { { 0, 6 }, { 6, 6 }, { 7, 12 }, { 12, 12 }, { 18, 24 }, { 48, 24 }, { -3, 6 } };

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);

    for (const auto& c : cases)
    {
        // Going through 12 and 24 with every band means the mid-only call is always a change from
        // 7 / 24 and is logged.
        p.setBands (200.0f, 2000.0f, 7, 12); // a different slope first, so each case is a change
        p.setBands (200.0f, 2000.0f, 7, 24);
        p.setBands (200.0f, 2000.0f, 2, c.asked);
        EXPECT_EQ (p.getBandSettings().slopeDbPerOctave, c.reported) << c.asked;
    }

    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on mid (200 / 2000 Hz, 18 dB)").size(), 1);
    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on mid (200 / 2000 Hz, -3 dB)").size(), 1);
    // Each case adds two "every band" lines, from the 12 and 24 dB calls: 7 × 2 = 14.
    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on every band").size(), (int) std::size (cases) * 2);
}

TEST (BandSplitter, TheLogShowsCornersTruncatedWithinTheIntegers)
{
    constexpr float largest = std::numeric_limits<float>::max();
    struct Case
    {
        float low, high;
        const char* shown;
    } cases[] = {
        { 199.9f, 2000.7f, "(199 / 2000 Hz, 24 dB)" },
        { largest, largest, "(2147483647 / 2147483647 Hz, 24 dB)" },
        { -largest, 3.0e9f, "(-2147483648 / 2147483647 Hz, 24 dB)" },
    };

    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);

    for (const auto& c : cases)
    {
        p.setBands (c.low, c.high, 7, 24); // every band first, so each case is a structural change
        p.setBands (c.low, c.high, 2, 24);
        EXPECT_EQ (logLinesContaining (juce::String ("bands: the plug-in is on mid ") + c.shown).size(), 1) << c.shown;
    }
}

TEST (BandSplitter, MaskZeroMeansEveryBandAndReleasesTheBandMemory)
{
    VantrelProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setBands (150.0f, 2500.0f, 6, 24);
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (2, 512));
    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on mid high (150 / 2500 Hz, 24 dB)").size(), 1);

    // 0, 8 and 15 all read back as 7 (every band), and each one frees the band buffers.
    for (const int mask : { 0, 8, 7 + 8 })
    {
        // Mask 6 is set before each case, so every case is a change and logs "every band" once,
        // three lines in all.
        p.setBands (150.0f, 2500.0f, 6, 24);
        p.setBands (150.0f, 2500.0f, mask, 24);
        EXPECT_EQ (p.getBandSettings().mask, 7) << mask;
        EXPECT_FALSE (p.areBandsActive());
        EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (0, 0));
    }

    EXPECT_EQ (logLinesContaining ("bands: the plug-in is on every band").size(), 3);
}

TEST (BandSplitter, SoloBandIsOneToThreeAndChangesOnce)
{
    VantrelProcessor p;
    p.prepareToPlay (44100.0, 256);
    ChangeCounter changes (p);

    // Solo 5 is out of range and reads as 0 (none), the value it already had, so nothing changes.
    p.setSoloBand (5);
    EXPECT_EQ (p.getBandSettings().soloBand, 0);
    pumpMessages (50);
    EXPECT_EQ (changes.count, 0) << "5 means none, which it already was";

    p.setSoloBand (3);
    // Setting the same solo twice sends one change.
    p.setSoloBand (3);
    pumpMessages (50);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (p.getBandSettings().soloBand, 3);
    EXPECT_TRUE (p.areBandsActive());
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (2, 256)) << "a solo prepares the bands";

    // -1 also reads as none, frees the band buffers, and counts as a second change.
    p.setSoloBand (-1);
    pumpMessages (50);
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (p.getBandSettings().soloBand, 0);
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (0, 0));
    EXPECT_TRUE (logLinesContaining ("bands: ").isEmpty()) << "solo is not logged";
}

TEST (BandSplitter, PrepareFollowsTheHostsSampleRateAndBlockSize)
{
    VantrelProcessor p;
    // Corners and slope set before any prepare. 6 dB maps to slopeIndex 0.
    p.setBands (200.0f, 30000.0f, 1, 6); // set before the host prepares
    EXPECT_EQ (p.getCrossover().slopeIndex, 0);

    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (2, 1024));
    EXPECT_EQ (p.getCrossover().sampleRate, 96000.0);
    // At 96 kHz, 30000 is under 0.49 × 96000 = 47040, so it stays as set.
    EXPECT_FLOAT_EQ (p.getCrossover().highHz, 30000.0f);

    p.prepareToPlay (44100.0, 128);
    EXPECT_EQ (p.getBandBufferSize(), juce::Point<int> (2, 128));
    // Re-preparing at 44.1 kHz clamps the stored 30000 again, to 21609.
    EXPECT_FLOAT_EQ (p.getCrossover().highHz, 21609.0f);
}
