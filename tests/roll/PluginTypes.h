#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrel::test
{
// A plug-in type with only the fields that classification, eligibility, the history and the
// weights read.
inline juce::PluginDescription makeType (const juce::String& name, const juce::String& category,
                                         const juce::String& maker = "Maker",
                                         const juce::String& file = "/plugins/Some.vst3", bool isInstrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.category = category;
    d.manufacturerName = maker;
    d.fileOrIdentifier = file;
    d.isInstrument = isInstrument;
    return d;
}
} // namespace vantrel::test
