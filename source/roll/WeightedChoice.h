#pragma once

#include "RollHistory.h"

#include <optional>
#include <vector>

// The weight of an effect family: sound-shaping effects are favoured over utilities and analysers.
float kindWeight (EffectKind kind);

// The kind weight times the history factors (the plug-in, its maker and its family, the more recent
// the lower), floored at 1e-6.
double computeRollWeight (const juce::PluginDescription& description, const RollHistory& history);

// The floor every roll weight is lifted to: 1e-6. The factors above never go that low (their least
// product is 0.1 x 0.03 x 0.5 x 0.55), so this is where the floor can be seen at work.
double floorRollWeight (double weight);

// Lowers weights above 3 times the mean to that bound, in at most 4 passes, each with the total the
// pass before left.
void capRollWeights (std::vector<double>& weights);

// A draw in proportion to the weights; -1 when there are none, 0 when they sum to 0 or less.
int pickWeightedIndex (const std::vector<double>& weights, juce::Random& random);

// Every draw of a roll, a prefetch or a preset choice uses its own generator, seeded with an
// object's address XOR the high-resolution ticks.
juce::Random makeRollRandom (const void* owner);

// The eligible catalogued types in the search folders, or the bundles the last walk found when that
// is larger (0 while neither is known). Sets the history length; the install calls it on the
// message thread, before it takes the history lock.
int countEligibleRizazaz();

// True when the catalogue is complete enough to choose from: 150 eligible types or more, or 12 to
// 149 when at least half of the discovered bundles are catalogued (or none was discovered).
bool shouldRollFromCatalogue (juce::VST3PluginFormat& vst3Format, int eligibleCount);

// A weighted draw among the eligible catalogued types in the search folders; empty when the
// catalogue is not to be used (the roll then scans live) or nothing could be drawn.
std::optional<juce::PluginDescription> chooseFromCatalogue (juce::VST3PluginFormat& vst3Format,
                                                            juce::Random& random,
                                                            const juce::String& nameFilter);
