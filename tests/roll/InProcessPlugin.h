/*
 * A hosted plug-in whose parameters and programs a test builds and steers directly. add creates
 * InProcessParameter objects, gives each an id from its position, and hands ownership to the
 * instance. Each parameter's throwOnSet and ignoreSets flags let a test make a set throw or be
 * dropped. Programs are a list of names plus an onProgram hook that runs before the current index
 * changes. State is one float per parameter in parameter order, and it is restored the same way,
 * with each restore counted.
 */
#pragma once

// A plug-in instance that lives in the test process, for the cases a built VST3 cannot show:
// exact parameter lists, meta and throwing parameters, programs that throw.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <stdexcept>

namespace vantrel::test
{
// The flags below decide what happens when a value is set; the default and starting value are both
// 0.5.
struct InProcessParameter : juce::HostedAudioProcessorParameter
{
    InProcessParameter (const juce::String& parameterId, const juce::String& parameterName, bool automatable,
                        bool meta)
        : id (parameterId), name (parameterName), automatableFlag (automatable), metaFlag (meta)
    {
    }

    float getValue() const override { return value; }
    void setValue (float newValue) override
    {
        // This is checked first, so a refusing parameter throws even with ignoreSets on, and its
        // value stays as it was.
        if (throwOnSet)
            throw std::runtime_error ("refused");
        // With ignoreSets the call returns quietly and getValue keeps answering the old value.
        if (! ignoreSets)
            value = newValue;
    }
    float getDefaultValue() const override { return 0.5f; }
    // substring clamps its end, so a limit longer than the name returns the whole name.
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    // Reads the leading number of the text; text that has none gives 0.
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    bool isAutomatable() const override { return automatableFlag; }
    bool isMetaParameter() const override { return metaFlag; }

    juce::String id, name;
    bool automatableFlag, metaFlag;
    float value = 0.5f;
    bool throwOnSet = false;
    bool ignoreSets = false;
};

class InProcessPlugin : public juce::AudioPluginInstance
{
public:
    InProcessPlugin()
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    InProcessParameter& add (const juce::String& name, bool automatable = true, bool meta = false)
    {
        // The id is "p" followed by the count of parameters already present: the first added is
        // "p0", the second "p1".
        auto p = std::make_unique<InProcessParameter> ("p" + juce::String (getParameters().size()), name,
                                                       automatable, meta);
        // The reference is taken before the unique_ptr is moved away; from then on the instance
        // owns the parameter.
        auto& added = *p;
        addHostedParameter (std::move (p));
        return added;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "In Process"; }
    const juce::String getName() const override { return "In Process"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // An empty name list still reports one program; three names report 3.
    int getNumPrograms() override { return juce::jmax (1, programNames.size()); }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override
    {
        // The hook runs before the index is stored, so a hook that throws leaves getCurrentProgram
        // at the old index.
        if (onProgram)
            onProgram (index);
        currentProgram = index;
    }
    // StringArray's operator[] gives an empty string out of range, so the single program of an
    // empty list has an empty name.
    const juce::String getProgramName (int index) override { return programNames[index]; }
    void changeProgramName (int, const juce::String&) override {}

    // The state is every parameter's value.
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        // false makes the stream write over destData from its start instead of appending.
        juce::MemoryOutputStream out (destData, false);
        // Each parameter's value is written as one float, in getParameters order: three parameters
        // make 12 bytes.
        for (auto* p : getParameters())
            out.writeFloat (p->getValue());
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        // The count goes up before any reading, so a restore that throws part way is still
        // counted.
        ++stateRestores;
        juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
        // setValueNotifyingHost goes through setValue, so a throwOnSet parameter stops the restore
        // there and later parameters keep their values.
        for (auto* p : getParameters())
            p->setValueNotifyingHost (in.readFloat());
    }

    juce::StringArray programNames;
    // When set, this is called with the requested index on every setCurrentProgram.
    std::function<void (int)> onProgram;
    int currentProgram = 0;
    int stateRestores = 0;
};
} // namespace vantrel::test
