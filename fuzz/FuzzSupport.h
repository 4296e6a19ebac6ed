#pragma once

// Shared by the fuzz targets: each fuzz/<Name>Fuzz.cpp defines LLVMFuzzerTestOneInput and feeds the
// bytes to the real reader, the way the bytes reach it in the program.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace vantrel::fuzz
{
// A settings file's bytes as juce::File::loadFileAsString turns them into text.
inline juce::String textOfFile (const std::uint8_t* data, std::size_t size)
{
    return juce::String::createStringFromData (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));
}

// Stops the run with a crash report: the fuzzer keeps the input that broke the expectation.
inline void expect (bool condition)
{
    if (! condition)
        __builtin_trap();
}
} // namespace vantrel::fuzz
