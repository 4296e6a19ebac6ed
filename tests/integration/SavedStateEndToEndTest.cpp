// Vantrel.vst3 in a host: a saved state that names a fixture effect brings that effect back.

#include "HostStateDocuments.h"
#include "processor/DiagnosticLog.h"

using namespace vantrel::test;

namespace
{
// The fixture's gain parameter runs from -40 to 12 dB.
constexpr float minus6dB = (-6.0f + 40.0f) / 52.0f;

bool logHas (const juce::String& text) { return getLogFile().loadFileAsString().contains (text); }

// Vantrel.vst3 prepared, given the state, and having installed the Gain fixture at -6 dB; null when
// that failed. Vantrel loads on its own message thread; its log shares this process's settings folder.
std::unique_ptr<juce::AudioPluginInstance> loadVantrelHostingGainAtMinus6dB (juce::MemoryBlock& state)
{
    auto vantrel = loadVantrel();
    if (vantrel == nullptr)
        return {};

    vantrel->prepareToPlay (44100.0, 512);
    state = vantrelStateHostingGain (-6.0f);
    vantrel->setStateInformation (state.getData(), (int) state.getSize());

    if (! pumpUntil ([] { return logHas ("install: READY \"Test Gain\""); }, 20000))
    {
        ADD_FAILURE() << getLogFile().loadFileAsString();
        return {};
    }

    return vantrel;
}
} // namespace

TEST (SavedStateEndToEnd, VantrelRestoresTheNamedFixtureWithItsSettings)
{
    // Vantrel reads its tunables when it is constructed: no fade-in after the install.
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    // Nothing left pending in the bundle when it is unloaded: a delayed call that never fires is
    // reported as a leak by the sanitizer build, with no names once the library is gone.
    ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));
    juce::MemoryBlock hostState;
    auto vantrel = loadVantrelHostingGainAtMinus6dB (hostState);
    ASSERT_NE (vantrel, nullptr);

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

// A host recalls another state (a preset, an undo) whose effect cannot be loaded: the effect that
// went on playing is the one the next save describes, with its own settings.
TEST (SavedStateEndToEnd, ASaveAfterARecallThatFailedDescribesTheEffectStillPlaying)
{
    ScopedEnv fade ("VANTREL_MATCH_FADE_MS", juce::String ("0"));
    ScopedEnv noPrefetch ("VANTREL_PREFETCH", juce::String ("0"));
    juce::MemoryBlock playing;
    auto vantrel = loadVantrelHostingGainAtMinus6dB (playing);
    ASSERT_NE (vantrel, nullptr);

    // The same session, its effect now a bundle gone from ~/.vst3.
    auto gone = unwrapXml (pluginStateIn (playing));
    ASSERT_NE (gone, nullptr);
    gone->getChildByName ("PLUGIN")->setAttribute ("name", "Gone");
    gone->getChildByName ("PLUGIN")->setAttribute ("file",
                                                   getTestHome().getChildFile (".vst3/Gone.vst3").getFullPathName());
    const auto recalled = asHostState (wrapXml (*gone));
    vantrel->setStateInformation (recalled.getData(), (int) recalled.getSize());
    ASSERT_TRUE (pumpUntil ([] { return logHas ("ERROR: Could not load Gone"); }, 20000));

    for (int save = 0; save < 2; ++save)
    {
        juce::MemoryBlock saved;
        vantrel->getStateInformation (saved);
        const auto resaved = unwrapXml (pluginStateIn (saved));
        ASSERT_NE (resaved, nullptr);
        ASSERT_NE (resaved->getChildByName ("PLUGIN"), nullptr);
        EXPECT_EQ (resaved->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Test Gain");
        const auto hosted = unwrapXml (pluginStateIn (decode (resaved->getChildByName ("HOSTED_STATE"))));
        ASSERT_NE (hosted, nullptr);
        EXPECT_NEAR (hosted->getDoubleAttribute ("gain"), minus6dB, 1e-4);
        pumpMessages (50);
    }

    vantrel->releaseResources();
}
