// Vantrel.vst3 as a host sees it: loaded through JUCE's VST3 hosting from the built bundle.

#include "HostStateDocuments.h"

using namespace vantrel::test;

TEST (Vst3Hosting, ReportsItsIdentity)
{
    auto types = findTypes (getVantrelBundle());
    ASSERT_EQ (types.size(), 1);
    // The ASSERT_EQ above ends the test unless exactly one description came back, so this
    // dereference always has an element.
    const auto& d = *types.getFirst();
    EXPECT_EQ (d.name, "Vantrel");
    EXPECT_EQ (d.manufacturerName, "Qelm Rizazaz");
    EXPECT_EQ (d.version, "1.1.1");
    EXPECT_EQ (d.category, "Fx|Tools");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    // The SDK that the bundle was built with, as its module info names it to hosts.
    const auto moduleInfo = getVantrelBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    // The match is on the exact text, spacing included, so module info naming the same SDK with
    // other whitespace also fails here.
    EXPECT_TRUE (moduleInfo.contains ("\"SDKVersion\": \"VST 3.7.12\"")) << moduleInfo;

    auto instance = createInstance (d);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST (Vst3Hosting, PassesASineThroughInMonoAndStereo)
{
    auto instance = loadVantrel();
    ASSERT_NE (instance, nullptr);

    // One instance is reconfigured for each layout in turn; the layout is set before prepareToPlay
    // so that the buffers below can match its channel count.
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        auto layout = instance->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        ASSERT_TRUE (instance->setBusesLayout (layout)) << set.getDescription();
        EXPECT_EQ (instance->getTotalNumOutputChannels(), set.size());

        instance->prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        // A prepare fades the output in over 300 ms (30 blocks here); after that, with nothing
        // hosted, the sine passes unchanged.
        for (int block = 0; block < 34; ++block)
        {
            juce::AudioBuffer<float> buffer (set.size(), 512);
            fillSine (buffer, 48000.0, 440.0, 0.5f, block * 512);
            const juce::AudioBuffer<float> input (buffer);
            instance->processBlock (buffer, midi);
            // At 48 kHz, 300 ms is 14400 samples, just over 28 blocks of 512, so the fade has
            // ended by block 30; only blocks 30 to 33 are compared.
            if (block < 30)
                continue;
            for (int ch = 0; ch < set.size(); ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_FLOAT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
        }
        // Released before the next pass changes the layout, so each layout is prepared from
        // scratch.
        instance->releaseResources();
    }

    // Mono in with stereo out is not a layout it accepts.
    auto mixed = instance->getBusesLayout();
    mixed.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    mixed.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    // This only asks whether the layout is supported and does not apply it, so the instance keeps
    // the mono layout from the loop's last pass.
    EXPECT_FALSE (instance->checkBusesLayoutSupported (mixed));
}

TEST (Vst3Hosting, StateRoundTripsThroughTheHost)
{
    // Settings other than the defaults, so that a restore that did nothing shows.
    juce::XmlElement chosen ("VANTREL_STATE");
    chosen.setAttribute ("version", 1);
    chosen.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 0);
    auto* bands = chosen.createNewChildElement ("BANDS");
    bands->setAttribute ("lo", 300.0);
    bands->setAttribute ("hi", 5000.0);
    bands->setAttribute ("mask", 2);
    bands->setAttribute ("slope", 12);

    // The first instance receives the chosen settings and saves them at once, so the checks below
    // show that those values, not the defaults, reach Vantrel's own save.
    auto first = loadVantrel();
    ASSERT_NE (first, nullptr);
    const auto given = asHostState (wrapXml (chosen));
    first->setStateInformation (given.getData(), (int) given.getSize());
    juce::MemoryBlock state;
    first->getStateInformation (state);

    const auto saved = unwrapXml (pluginStateIn (state));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByName ("PEAK_MATCH")->getIntAttribute ("on"), 0);
    const auto* savedBands = saved->getChildByName ("BANDS");
    ASSERT_NE (savedBands, nullptr);
    EXPECT_EQ (savedBands->getDoubleAttribute ("lo"), 300.0);
    EXPECT_EQ (savedBands->getDoubleAttribute ("hi"), 5000.0);
    EXPECT_EQ (savedBands->getIntAttribute ("mask"), 2);
    EXPECT_EQ (savedBands->getIntAttribute ("slope"), 12);

    auto second = loadVantrel();
    ASSERT_NE (second, nullptr);
    juce::MemoryBlock fresh;
    second->getStateInformation (fresh);
    // Without this check, the round trip below could pass even if the defaults happened to equal
    // the chosen settings.
    EXPECT_NE (fresh, state) << "a new instance starts from the defaults";

    // The second instance is loaded on its own, so it has only the saved bytes to restore from.
    second->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    // Restoring and saving again must give back the identical bytes, not just equal values.
    EXPECT_EQ (state, again);
}
