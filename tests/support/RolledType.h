#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrel::test
{
// A type to record in the roll history made from its name alone, so that a helper process and the
// test that starts it make the same one: in a bundle of its own, by a maker of its own, of the kind
// that the name's first word gives as its category ("Delay 3" is a delay).
inline juce::PluginDescription makeRolledType (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.category = "Fx|" + name.upToFirstOccurrenceOf (" ", false, false);
    d.manufacturerName = "Maker of " + name;
    d.fileOrIdentifier = "/p/" + name + ".vst3";
    return d;
}
} // namespace vantrel::test
