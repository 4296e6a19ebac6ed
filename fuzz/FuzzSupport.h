#pragma once

// Shared by the fuzz targets: each fuzz/<Name>Fuzz.cpp defines LLVMFuzzerTestOneInput and feeds the
// bytes to the real reader, the way the bytes reach it in the program.

#include <juce_core/juce_core.h>

#include <fuzzer/FuzzedDataProvider.h>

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

// Any bytes as a juce::String holds them once JUCE has decoded them (a plug-in's name, a folder's
// name): every character its decoder reads, from malformed sequences and past U+10FFFF included,
// encoded again. (JUCE's own stepping through a string relies on that form.)
inline juce::String takeText (FuzzedDataProvider& input, std::size_t maxBytes = 80)
{
    const auto bytes = input.ConsumeRandomLengthString (maxBytes);
    juce::String text;

    for (juce::CharPointer_UTF8 p (bytes.c_str());;)
    {
        const auto c = p.getAndAdvance();

        if (c == 0)
            return text;

        text += c;
    }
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

        // Named at random: several targets run at once.
        const juce::String name = "vantrel-fuzz-scratch-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile (name);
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
