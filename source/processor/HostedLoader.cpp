#include "HostedLoader.h"
#include "VantrelProcessor.h"

bool configureHostedBuses (juce::AudioProcessor& instance, const juce::AudioChannelSet& channelSet)
{
    return applyBusLayoutToHosted (instance, channelSet);
}

bool applyBusLayoutToHosted (juce::AudioProcessor&, const juce::AudioChannelSet&) { return false; }

void VantrelProcessor::loadHostedPlugin (const juce::PluginDescription&, juce::MemoryBlock, bool, int) {}

void VantrelProcessor::onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance>, const juce::String&,
                                          const juce::PluginDescription&, juce::MemoryBlock, bool, int)
{
}

void VantrelProcessor::installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance>,
                                            const juce::PluginDescription&, juce::MemoryBlock, bool, int)
{
}
