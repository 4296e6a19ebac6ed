/*
 * Runs a hosted instance offline on sixteen blocks of test sines, one frequency per input channel,
 * and reduces what comes back to RMS values of input, output and their difference. getResultFile
 * and writeResultFile write those numbers, with the effect's name, preset and bus counts, into a
 * key=value text file named by an environment variable. The instance is prepared, run and released
 * inside one try, so a throw yields an invalid, all-zero result.
 */
#include "OfflineMeasurement.h"

namespace
{
constexpr int measuredBlocks = 16;
constexpr int minimumBlockSize = 64;
constexpr double testAmplitude = 0.2;

// Channel 0 gets 220 Hz, channel 1 gets 330 Hz, and each further channel 110 Hz more.
double getTestFrequency (int channel) { return 220.0 + 110.0 * channel; }

juce::String formatRms (double value) { return juce::String (value, 8); }
} // namespace

MeasurementResult measurePluginOffline (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    const int ins = instance.getTotalNumInputChannels();
    const int outs = instance.getTotalNumOutputChannels();
    const int blockLength = juce::jmax (minimumBlockSize, blockSize);

    if (ins <= 0 || outs <= 0)
        return {};

    // The processing buffer holds as many channels as the larger side, so extra outputs have room
    // and start from zero. The reference keeps the input, because processBlock overwrites
    // processing in place.
    juce::AudioBuffer<float> processing (juce::jmax (ins, outs), blockLength);
    juce::AudioBuffer<float> reference (ins, blockLength);
    juce::MidiBuffer midi;

    // The instance is left non-realtime here; the install sets its mode again afterwards.
    instance.setNonRealtime (true);

    try
    {
        instance.prepareToPlay (sampleRate, blockLength);

        const int compared = juce::jmin (ins, outs);
        double sumIn = 0.0, sumOut = 0.0, sumDiff = 0.0;
        juce::int64 count = 0;

        for (int block = 0; block < measuredBlocks; ++block)
        {
            processing.clear();
            reference.clear();

            for (int ch = 0; ch < ins; ++ch)
            {
                const double step = juce::MathConstants<double>::twoPi * getTestFrequency (ch) / sampleRate;

                for (int k = 0; k < blockLength; ++k)
                {
                    // The sample index counts from the first block, in 64 bits, so each sine runs
                    // on without a phase jump at block boundaries.
                    const auto x = (float) (std::sin (step * (double) ((juce::int64) block * blockLength + k))
                                            * testAmplitude);
                    processing.setSample (ch, k, x);
                    reference.setSample (ch, k, x);
                }
            }

            instance.processBlock (processing, midi);

            // Only channels present on both sides are compared, channel by channel.
            for (int ch = 0; ch < compared; ++ch)
            {
                const auto* in = reference.getReadPointer (ch);
                const auto* out = processing.getReadPointer (ch);

                for (int k = 0; k < blockLength; ++k)
                {
                    const double x = in[k], y = out[k];
                    sumIn += x * x;
                    sumOut += y * y;
                    sumDiff += (y - x) * (y - x);
                }

                // For example, 16 blocks of 512 samples over 2 compared channels give a count of
                // 16384.
                count += blockLength;
            }
        }

        instance.releaseResources();

        MeasurementResult result;
        result.valid = count > 0;

        if (result.valid)
        {
            result.inputRms = std::sqrt (sumIn / (double) count);
            result.outputRms = std::sqrt (sumOut / (double) count);
            result.differenceRms = std::sqrt (sumDiff / (double) count);
        }

        return result;
    }
    catch (...)
    {
        // A second throw while releasing is swallowed, so the invalid result still returns.
        try
        {
            instance.releaseResources();
        }
        catch (...)
        {
        }

        return {};
    }
}

juce::File getResultFile()
{
    // With no name set, an empty File comes back, and the install then writes nothing.
    const auto named = juce::SystemStats::getEnvironmentVariable ("VANTREL_RESULT_FILE", {}).trim();

    if (named.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (named);
}

juce::String formatResultFile (const ResultFileRecord& r)
{
    const auto& m = r.measurement;

    return "plugin=" + r.plugin + "\n"
           + "manufacturer=" + r.manufacturer + "\n"
           + "preset=" + r.preset + "\n"
           + "audioBusesReady=" + juce::String (r.audioBusesReady ? 1 : 0) + "\n"
           + "inputs=" + juce::String (r.inputs) + "\n"
           + "outputs=" + juce::String (r.outputs) + "\n"
           + "audioProbeProcessed=" + juce::String (m.valid ? 1 : 0) + "\n"
           + "inputRms=" + formatRms (m.inputRms) + "\n"
           + "outputRms=" + formatRms (m.outputRms) + "\n"
           + "differenceRms=" + formatRms (m.differenceRms) + "\n";
}

void writeResultFile (const juce::File& file, const ResultFileRecord& record)
{
    // Plain text with no byte-order mark, with each newline written as CRLF.
    file.replaceWithText (formatResultFile (record), false, false, "\r\n");
}
