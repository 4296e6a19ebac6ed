// Any bytes as a ".vpreset" parameter list: parsed within bounds, its root attributes read as
// values of named parameters, each value read as a number the way the preset is applied.

#include "roll/VendorPresetApplication.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto root = parseSmallXml (data, size))
    {
        for (const auto& value : readParameterList (*root))
        {
            if (value.key.isEmpty() || value.key == "pluginversion" || value.key == "presetname")
                __builtin_trap();

            juce::ignoreUnused (value.text.getDoubleValue());
        }
    }

    return 0;
}
