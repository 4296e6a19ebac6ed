/*
 * Checks measurePluginOffline on fixture plug-ins: the input, output and difference RMS of a fixed
 * sine test signal, a result that is not valid when the plug-in has no inputs or no outputs, a
 * floor of 64 samples on the block length, and that the instance is left in non-realtime mode. It
 * also checks that writeResultFile writes ten CRLF-ended key=value lines, replacing any text
 * already in the file. Finally it checks that getResultFile reads the path from
 * VANTREL_RESULT_FILE, trims it, and gives an empty File when the variable is unset or blank.
 */
#include "TestSupport.h"
#include "processor/OfflineMeasurement.h"

using namespace vantrel::test;

namespace
{
// RMS of the test signal as the measurement must build it: channel c carries a sine of
// 220 + 110 c Hz at 0.2, continuous over 16 blocks of B samples, stored as float.
double expectedInputRms (int channels, double sampleRate, int blockLength)
{
    double sum = 0.0;
    // The signal runs for 16 blocks, so its length depends on the block length: 1024 samples at
    // 64, 8192 at 512.
    const int samples = 16 * blockLength;

    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < samples; ++k)
        {
            // Each sample is rounded to float as it would be in the buffer, so the expected value
            // matches the measurement to within 1e-12.
            const double x = (float) (std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * k
                                                / sampleRate)
                                      * 0.2);
            sum += x * x;
        }

    // One mean square over every channel and sample. Amplitude 0.2 gives about 0.2/√2 ≈ 0.1414,
    // the figure checked for the gain fixture.
    return std::sqrt (sum / (channels * samples));
}

// Compares every field exactly, not within a tolerance, because the results for block lengths
// below 64 must be identical to those at 64.
void expectSame (const MeasurementResult& a, const MeasurementResult& b)
{
    EXPECT_EQ (a.valid, b.valid);
    EXPECT_EQ (a.inputRms, b.inputRms);
    EXPECT_EQ (a.outputRms, b.outputRms);
    EXPECT_EQ (a.differenceRms, b.differenceRms);
}
} // namespace

TEST (OfflineMeasurement, PassThroughKeepsTheLevelAndLeavesTheInstanceNonRealtime)
{
    auto gain = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (gain, nullptr);

    const auto m = measurePluginOffline (*gain, 48000.0, 512);
    EXPECT_TRUE (m.valid);
    EXPECT_NEAR (m.inputRms, expectedInputRms (2, 48000.0, 512), 1e-12);
    EXPECT_NEAR (m.inputRms, 0.1414, 1e-3);
    // Exact equality: a pass-through must give back the very same samples, so the difference RMS
    // is exactly zero.
    EXPECT_EQ (m.outputRms, m.inputRms);
    EXPECT_EQ (m.differenceRms, 0.0);
    // The measurement leaves the instance in non-realtime mode after it finishes.
    EXPECT_TRUE (gain->isNonRealtime());

    auto mono = createInstance (describeFixture ("Test Mono"));
    ASSERT_NE (mono, nullptr);
    // With one channel only the 220 Hz sine is used, at 44.1 kHz with 256-sample blocks.
    const auto one = measurePluginOffline (*mono, 44100.0, 256);
    EXPECT_TRUE (one.valid);
    EXPECT_NEAR (one.inputRms, expectedInputRms (1, 44100.0, 256), 1e-12);
    EXPECT_EQ (one.differenceRms, 0.0);
}

TEST (OfflineMeasurement, SilentOutputMeasuresZero)
{
    auto silence = createInstance (describeFixture ("Test Silence"));
    ASSERT_NE (silence, nullptr);

    const auto m = measurePluginOffline (*silence, 44100.0, 512);
    EXPECT_TRUE (m.valid);
    EXPECT_EQ (m.outputRms, 0.0);
    // With silent output, the difference is the input itself, so the two RMS values are equal.
    EXPECT_NEAR (m.differenceRms, m.inputRms, 1e-12);
    EXPECT_GT (m.inputRms, 0.1);
}

TEST (OfflineMeasurement, BlocksShorterThan64SamplesMeasure64)
{
    // The latency fixture starts with 64 silent samples, so the share of delayed signal shows how
    // long the blocks were.
    auto latency = createInstance (describeFixture ("Test Latency"));
    ASSERT_NE (latency, nullptr);

    const auto at64 = measurePluginOffline (*latency, 44100.0, 64);
    // Block lengths of 1 and 0 are both raised to 64, so they give exactly the result measured at
    // 64.
    expectSame (measurePluginOffline (*latency, 44100.0, 1), at64);
    expectSame (measurePluginOffline (*latency, 44100.0, 0), at64);

    const auto at128 = measurePluginOffline (*latency, 44100.0, 128);
    // At 128 the signal is 2048 samples long, so the 64 silent samples are a smaller share of it
    // than of the 1024 at 64, and the output RMS differs.
    EXPECT_NE (at64.outputRms, at128.outputRms);
    EXPECT_NEAR (at64.inputRms, expectedInputRms (2, 44100.0, 64), 1e-12);
    EXPECT_LT (at64.outputRms, at64.inputRms);
    EXPECT_GT (at64.differenceRms, 0.0);
}

TEST (OfflineMeasurement, NoInputsOrNoOutputsIsNotValid)
{
    // An instrument with no audio input and a plug-in with no outputs both give an invalid result
    // with every RMS at zero.
    for (const auto* name : { "Test Instrument", "Test No Outputs" })
    {
        auto instance = createInstance (describeFixture (name));
        ASSERT_NE (instance, nullptr) << name;

        const auto m = measurePluginOffline (*instance, 44100.0, 512);
        EXPECT_FALSE (m.valid) << name;
        EXPECT_EQ (m.inputRms, 0.0) << name;
        EXPECT_EQ (m.outputRms, 0.0) << name;
        EXPECT_EQ (m.differenceRms, 0.0) << name;
    }
}

// Booleans are written as 1 or 0 and RMS values with eight decimals, so 0.070710678 becomes
// 0.07071068. Leading and trailing spaces in the manufacturer name are kept.
TEST (OfflineMeasurement, ResultFileHoldsTenLines)
{
    struct Case
    {
        ResultFileRecord record;
        const char* expected;
    } cases[] = {
        { { "Test Gain", " Fixture Works ", "Default state", true, 2, 2, { true, 0.14142135, 0.070710678, 0.0 } },
          "plugin=Test Gain\r\nmanufacturer= Fixture Works \r\npreset=Default state\r\naudioBusesReady=1\r\n"
          "inputs=2\r\noutputs=2\r\naudioProbeProcessed=1\r\ninputRms=0.14142135\r\noutputRms=0.07071068\r\n"
          "differenceRms=0.00000000\r\n" },
        { { "Test No Outputs", "Fixture Works", "Default state", false, 2, 0, {} },
          "plugin=Test No Outputs\r\nmanufacturer=Fixture Works\r\npreset=Default state\r\naudioBusesReady=0\r\n"
          "inputs=2\r\noutputs=0\r\naudioProbeProcessed=0\r\ninputRms=0.00000000\r\noutputRms=0.00000000\r\n"
          "differenceRms=0.00000000\r\n" },
    };

    const auto file = getTestHome().getChildFile ("result.txt");

    for (const auto& c : cases)
    {
        // Text that is longer than the new content is written first, so a leftover tail would show
        // up in the comparison.
        file.replaceWithText ("something longer that was there before\r\n");
        writeResultFile (file, c.record);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), juce::String (c.expected)) << c.record.plugin;
    }
}

TEST (OfflineMeasurement, ResultFileComesFromTheEnvironment)
{
    {
        // A value of spaces only counts as unset.
        ScopedEnv env ("VANTREL_RESULT_FILE", juce::String ("   "));
        EXPECT_EQ (getResultFile(), juce::File());
    }
    {
        ScopedEnv env ("VANTREL_RESULT_FILE", std::nullopt);
        EXPECT_EQ (getResultFile(), juce::File());
    }
    {
        const auto path = getTestHome().getChildFile ("r.txt").getFullPathName();
        // The spaces around the path are trimmed off before it is used.
        ScopedEnv env ("VANTREL_RESULT_FILE", " " + path + " ");
        EXPECT_EQ (getResultFile().getFullPathName(), path);
    }
}
