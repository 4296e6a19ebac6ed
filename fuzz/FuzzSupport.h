#pragma once

// Shared by the fuzz targets: each fuzz/<Name>Fuzz.cpp defines LLVMFuzzerTestOneInput and feeds the
// bytes to the real reader, the way the bytes reach it in the program.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace vantrel::fuzz
{
// A settings file's bytes as juce::File::loadFileAsString turns them into text: through a stream
// into a growing block, which is then decoded.
inline juce::String textOfFile (const std::uint8_t* data, std::size_t size)
{
    return juce::MemoryInputStream (data, size, false).readEntireStreamAsString();
}

// Stops the run with a crash report: the fuzzer keeps the input that broke the expectation.
inline void expect (bool condition)
{
    if (! condition)
        __builtin_trap();
}
} // namespace vantrel::fuzz
