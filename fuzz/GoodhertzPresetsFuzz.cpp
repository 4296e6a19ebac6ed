// Any bytes as a "PBPresets.json" collection: read as far as its layout goes, every listed preset
// carrying an object of values.

#include "roll/MakerFiles.h"
#include "roll/VendorPresetFinders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<VendorPreset> presets;
    readGoodhertzPresets (decodeMakerText (data, size), "MM3X", juce::File ("/fuzz/PBPresets.json"), presets);

    for (const auto& preset : presets)
        if (preset.values.getDynamicObject() == nullptr || preset.index < 0)
            __builtin_trap();

    return 0;
}
