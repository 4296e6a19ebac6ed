// Vantrel.vst3 in a host: a saved state that names a fixture effect brings that effect back.

#include "TestSupport.h"
#include "processor/DiagnosticLog.h"

using namespace vantrel::test;

namespace
{
// The fixture's gain parameter runs from -40 to 12 dB.
constexpr float minus6dB = (-6.0f + 40.0f) / 52.0f;

juce::MemoryBlock wrapXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

std::unique_ptr<juce::XmlElement> unwrapXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock decode (const juce::XmlElement* element)
{
    juce::MemoryBlock block;
    if (element != nullptr)
        block.fromBase64Encoding (element->getAllSubText().trim());
    return block;
}

// JUCE's VST3 hosting keeps a plug-in's own state in the "IComponent" child of its document.
juce::MemoryBlock asHostState (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    return wrapXml (host);
}

juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostState)
{
    const auto host = unwrapXml (hostState);
    return host != nullptr ? decode (host->getChildByName ("IComponent")) : juce::MemoryBlock();
}
} // namespace

TEST (SavedStateEndToEnd, VantrelRestoresTheNamedFixtureWithItsSettings)
{
    const auto gain = describeFixture ("Test Gain");

    juce::MemoryBlock gainState;
    {
        auto source = createInstance (gain);
        ASSERT_NE (source, nullptr);
        findParameter (*source, "Gain")->setValueNotifyingHost (minus6dB);
        source->getStateInformation (gainState);
    }

    juce::XmlElement saved ("VANTREL_STATE");
    saved.setAttribute ("version", 1);
    saved.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 0);
    saved.addChildElement (gain.createXml().release());
    saved.createNewChildElement ("HOSTED_STATE")->addTextElement (gainState.toBase64Encoding());

    // Vantrel reads its tunables when it is constructed: no fade-in after the install.
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    // Nothing left pending in the bundle when it is unloaded: a delayed call that never fires is
    // reported as a leak by the sanitizer build, with no names once the library is gone.
    ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));
    auto types = findTypes (getVantrelBundle());
    ASSERT_EQ (types.size(), 1);
    auto vantrel = createInstance (*types.getFirst(), 44100.0, 512);
    ASSERT_NE (vantrel, nullptr);
    vantrel->prepareToPlay (44100.0, 512);

    const auto hostState = asHostState (wrapXml (saved));
    vantrel->setStateInformation (hostState.getData(), (int) hostState.getSize());

    // Vantrel loads on its own message thread; its log shares this process's settings folder.
    const auto ready = [] { return getLogFile().loadFileAsString().contains ("install: READY \"Test Gain\""); };
    ASSERT_TRUE (pumpUntil (ready, 20000)) << getLogFile().loadFileAsString();

    // Saved again, the state names the fixture with the fixture's own settings.
    juce::MemoryBlock again;
    vantrel->getStateInformation (again);
    const auto resaved = unwrapXml (pluginStateIn (again));
    ASSERT_NE (resaved, nullptr);
    ASSERT_NE (resaved->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (resaved->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Test Gain");
    EXPECT_EQ (resaved->getChildByName ("PEAK_MATCH")->getIntAttribute ("on"), 0);

    // The hosted fixture's state, inside Vantrel's own hosting of it.
    const auto hosted = unwrapXml (pluginStateIn (decode (resaved->getChildByName ("HOSTED_STATE"))));
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getTagName(), "FIXTURE");
    EXPECT_NEAR (hosted->getDoubleAttribute ("gain"), minus6dB, 1e-4);

    // The host's audio goes through the restored effect at its restored -6 dB, unmatched.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        fillSine (buffer, 44100.0, 441.0, 0.5f, block * 512);
        const juce::AudioBuffer<float> input (buffer);
        vantrel->processBlock (buffer, midi);

        if (block > 0)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * 0.501187f, 1e-5f)
                        << "block " << block << " channel " << ch << " sample " << i;
    }

    vantrel->releaseResources();
}
