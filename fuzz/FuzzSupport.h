#pragma once

// Shared by the fuzz targets: each fuzz/<Name>Fuzz.cpp defines LLVMFuzzerTestOneInput and feeds the
// bytes to the real reader, the way the bytes reach it in the program.

#include <juce_core/juce_core.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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

// Any bytes but the terminator, kept as they are, the way a juce::String holds what a plug-in or a
// folder name gave it: malformed UTF-8 included.
inline juce::String takeText (FuzzedDataProvider& input, std::size_t maxBytes = 80)
{
    auto bytes = input.ConsumeRandomLengthString (maxBytes);
    bytes.erase (std::remove (bytes.begin(), bytes.end(), '\0'), bytes.end());
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// A folder of this process's own in the temporary folder, removed when the process ends.
inline juce::File getScratchFolder()
{
    struct Scratch
    {
        Scratch()
        {
            folder.deleteRecursively();
            folder.createDirectory();
        }

        ~Scratch() { folder.deleteRecursively(); }

        const juce::String name = "vantrel-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    };

    static const Scratch scratch;
    return scratch.folder;
}

// Stops the run with a crash report: the fuzzer keeps the input that broke the expectation.
inline void expect (bool condition)
{
    if (! condition)
        __builtin_trap();
}
} // namespace vantrel::fuzz
