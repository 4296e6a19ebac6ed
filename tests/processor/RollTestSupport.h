#pragma once

// Shared by the roll, install and saved-state tests: drives a roll to an install without the
// search, and reads the log back.

#include "TestSupport.h"
#include "processor/DiagnosticLog.h"
#include "processor/VantrelProcessor.h"

namespace vantrel::test
{
// readLogTexts (TestSupport.h) gives the log's lines without time stamp and thread tag.
inline bool logContains (const juce::String& text) { return readLogTexts().contains (text); }

// Index of the first line at or after `from` that starts with the text; -1 when there is none.
inline int findLogLine (const juce::StringArray& texts, const juce::String& start, int from = 0)
{
    for (int i = juce::jmax (0, from); i < texts.size(); ++i)
        if (texts[i].startsWith (start))
            return i;

    return -1;
}

// Waits until an install bumps the serial or the load fails; true when the serial moved.
inline bool waitForInstall (VantrelProcessor& p, juce::int64 serialBefore, int timeoutMs = 15000)
{
    pumpUntil ([&] {
        const auto s = p.getStatusSnapshot();
        return s.serial != serialBefore || s.phase == 4;
    }, timeoutMs);

    return p.getStatusSnapshot().serial != serialBefore;
}

// A roll whose choice is the given description, loaded without the spin hold. The roll's own job
// runs first: the test's search folders hold nothing, so it reports an empty search, and the
// description then stands in for its choice.
inline bool rollInto (VantrelProcessor& p, const juce::PluginDescription& description)
{
    ScopedEnv spin ("VANTREL_MIN_SPIN_MS", juce::String ("0"));
    const auto serial = p.getStatusSnapshot().serial;
    p.requestRoll();

    // The scanner thread runs its jobs one at a time, so this roll's job may wait behind others.
    if (! pumpUntil ([&] { return p.getStatusSnapshot().phase != 1; }, 15000))
        return false;

    p.holdSpinThenLoad (description, p.getGeneration());
    return waitForInstall (p, serial);
}

// Runs a few blocks of a sine through the processor; the output's peak over the input's in the last.
inline float processAndMeasureGain (juce::AudioProcessor& p, int blocks = 4, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float ratio = 0.0f;

    for (int b = 0; b < blocks; ++b)
    {
        fillSine (buffer, 44100.0, 441.0, 0.5f, b * blockSize);
        const float in = buffer.getMagnitude (0, blockSize);
        p.processBlock (buffer, midi);
        ratio = buffer.getMagnitude (0, blockSize) / in;
    }

    return ratio;
}

// Records every status the processor broadcasts, synchronous or not.
struct StatusRecorder : juce::ChangeListener
{
    explicit StatusRecorder (VantrelProcessor& p) : processor (p) { processor.addChangeListener (this); }
    ~StatusRecorder() override { processor.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        const auto s = processor.getStatusSnapshot();

        if (seen.empty() || seen.back().phase != s.phase || seen.back().title != s.title
            || seen.back().serial != s.serial)
            seen.push_back (s);
    }

    VantrelProcessor& processor;
    std::vector<StatusSnapshot> seen;
};
} // namespace vantrel::test
