#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

// Enumerates a bundle's plug-in types on the message thread under the in-flight marker and waits
// for them in slices of 100 ms, giving up once shouldCancel (may be empty) answers true. On the
// message thread, or with no message manager, it enumerates at once. Nothing when the wait was
// given up or the enumeration failed (the bundle's module threw; it then has a strike).
std::optional<juce::Array<juce::PluginDescription>>
    findAllTypesOnMessageThread (const juce::String& bundlePath, const std::function<bool()>& shouldCancel);
