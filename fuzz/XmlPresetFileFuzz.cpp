// Any bytes as an ".xps" preset file: parsed within bounds, its "Preset" elements listed for an
// effect of the family the seeds name, and each listed one found again by its index.

#include "roll/VendorPresetApplication.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::PluginDescription effect;
    effect.manufacturerName = "Waves";
    effect.name = "H-Reverb Stereo";

    const auto root = parseSmallXml (data, size);
    if (root == nullptr)
        return 0;

    std::vector<VendorPreset> presets;
    addXmlPresetEntries (*root, juce::File ("/fuzz/preset.xps"), effect, presets);

    for (const auto& preset : presets)
        if (findPresetElement (*root, preset.index) == nullptr)
            __builtin_trap();

    return 0;
}
