#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Gives the instance a main layout matching the channel set; true when it ended usable.
bool configureHostedBuses (juce::AudioProcessor& instance, const juce::AudioChannelSet& channelSet);

// One attempt of configureHostedBuses.
bool applyBusLayoutToHosted (juce::AudioProcessor& instance, const juce::AudioChannelSet& channelSet);
