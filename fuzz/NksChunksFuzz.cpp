// Any bytes as an ".nksf" file: the chunk walk stays inside them and copies only states that fit.

#include "roll/VendorPresetApplication.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    juce::MemoryBlock component, controller;

    if (readNksChunks (in, component, controller))
        if (component.isEmpty() || component.getSize() + controller.getSize() > size)
            __builtin_trap();

    return 0;
}
