#pragma once

// Saved states as a host hands them to Vantrel.vst3 through JUCE's VST3 hosting.

#include "TestSupport.h"

namespace vantrel::test
{
inline juce::MemoryBlock wrapXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> unwrapXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock decode (const juce::XmlElement* element)
{
    juce::MemoryBlock block;
    if (element != nullptr)
        block.fromBase64Encoding (element->getAllSubText().trim());
    return block;
}

// JUCE's VST3 hosting keeps a plug-in's own state in the "IComponent" child of its document.
inline juce::MemoryBlock asHostState (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    return wrapXml (host);
}

inline juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostState)
{
    const auto host = unwrapXml (hostState);
    return host != nullptr ? decode (host->getChildByName ("IComponent")) : juce::MemoryBlock();
}

// A fixture as a saved session names it: copied into ~/.vst3, since Vantrel restores only from the
// folders it searches (once per process; the copy holds the fixture's library under its own name).
inline juce::PluginDescription describeFixtureInUserVst3 (const juce::String& name)
{
    auto copy = getTestHome().getChildFile (".vst3").getChildFile (name + ".vst3");
    if (! copy.isDirectory())
        copy = copyBundleToUserVst3 (getFixtureBundle (name));

    const auto types = findTypes (copy);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "the copy of " << name << " has no types";
        return {};
    }
    return *types.getFirst();
}

// A Vantrel state naming the Gain fixture at a gain in dB, level matching off, as the host saves it.
inline juce::MemoryBlock vantrelStateHostingGain (float gainDb)
{
    const auto gain = describeFixtureInUserVst3 ("Test Gain");
    juce::MemoryBlock gainState;
    {
        auto source = createInstance (gain);
        findParameter (*source, "Gain")->setValueNotifyingHost ((gainDb + 40.0f) / 52.0f);
        source->getStateInformation (gainState);
    }

    juce::XmlElement saved ("VANTREL_STATE");
    saved.setAttribute ("version", 1);
    saved.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 0);
    saved.addChildElement (gain.createXml().release());
    saved.createNewChildElement ("HOSTED_STATE")->addTextElement (gainState.toBase64Encoding());
    return asHostState (wrapXml (saved));
}

// Vantrel.vst3 loaded through JUCE's VST3 hosting, as a host loads it.
inline std::unique_ptr<juce::AudioPluginInstance> loadVantrel (double sampleRate = 44100.0, int blockSize = 512)
{
    auto types = findTypes (getVantrelBundle());
    if (types.size() != 1)
    {
        ADD_FAILURE() << "Vantrel.vst3 should hold one type, has " << types.size();
        return {};
    }
    return createInstance (*types.getFirst(), sampleRate, blockSize);
}
} // namespace vantrel::test
