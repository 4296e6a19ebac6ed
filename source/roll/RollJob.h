#pragma once

#include "../processor/VantrelProcessor.h"

#include <optional>

// The pool-thread half of a roll: chooses the type to load and hands it to the message thread.
// It gives up once the processor is gone or its generation moved on.
struct RollJob
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation = 0;

    void operator()() const;
};

void runRollJob (const RollJob& job);

// The processor still exists and its generation is the given one.
bool isCurrent (const juce::WeakReference<VantrelProcessor>& processor, int generation);

// The VST3 format a background job works with: null when the processor is gone, its generation
// moved on, or its format 0 is not the VST3 format.
juce::VST3PluginFormat* getCurrentVst3Format (const juce::WeakReference<VantrelProcessor>& processor, int generation);

// True once the job's processor is gone or a newer roll, a restore or the destructor raised the
// generation. Handed to the enumeration wait, which asks it every 100 ms.
std::function<bool()> rollJobShouldStop (const RollJob& job);

// The live scan accepts a draw whose weight reaches this threshold; it falls in a straight line
// from 0.6 at the first step (counted from 0) to 0 at the last.
double getLiveScanThreshold (int step, int steps);

// The live scan's decision, step by step: a draw that reaches the step's threshold is accepted; a
// miss is kept as the fallback when it weighs more than the one kept (an equal weight keeps the
// earlier), and the fallback is what the scan takes after its last step.
class LiveScanAcceptance
{
public:
    explicit LiveScanAcceptance (int numSteps) : steps (numSteps) {}

    // True when the draw at this step (counted from 0) is accepted.
    bool offer (const juce::PluginDescription& draw, double weight, int step);

    const std::optional<juce::PluginDescription>& getFallback() const noexcept { return fallback; }

private:
    int steps;
    std::optional<juce::PluginDescription> fallback;
    double fallbackWeight = 0.0;
};
