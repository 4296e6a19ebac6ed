#pragma once

// Makers' preset folders and files for the vendor preset tests: the folders of the test HOME that
// the platform layer gives the finders, and NKS files built byte by byte.

#include "TestSupport.h"

#include <initializer_list>
#include <utility>

namespace vantrel::test
{
// The makers' preset folders that every test process searches (inside its HOME), created.
struct TestVendorFolders
{
    TestVendorFolders()
    {
        for (const auto& folder : { folders.allUsersApplicationData, folders.userApplicationData,
                                    folders.programFilesX86, folders.allUsersDocumentsParent })
            folder.createDirectory();
    }

    const vantrel::platform::VendorPresetFolders folders = getTestVendorPresetFolders();
};

inline juce::File writeFile (const juce::File& file, const void* data, size_t size)
{
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
    return file;
}

inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeFile (file, bytes.getData(), bytes.getSize());
}

inline juce::File writeFile (const juce::File& file, const juce::String& text)
{
    return writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// One RIFF chunk: identifier, size and data, padded to an even length unless told otherwise.
inline juce::MemoryBlock makeChunk (const char* id, const juce::MemoryBlock& data, bool pad = true,
                                    std::optional<juce::uint32> sizeField = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) sizeField.value_or ((juce::uint32) data.getSize()));
    out << data;
    if (pad && (data.getSize() & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// The data of a "PCHK" chunk: 4 bytes not read, the two lengths, then the states.
inline juce::MemoryBlock makePchkData (const juce::MemoryBlock& component, const juce::MemoryBlock& controller,
                                       std::optional<juce::uint64> componentLength = std::nullopt,
                                       std::optional<juce::uint64> controllerLength = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.writeInt (1);
    out.writeInt64 ((juce::int64) componentLength.value_or (component.getSize()));
    out.writeInt64 ((juce::int64) controllerLength.value_or (controller.getSize()));
    out << component << controller;
    return out.getMemoryBlock();
}

// "RIFF", a size and a form type, then the chunks.
inline juce::MemoryBlock makeRiff (std::initializer_list<juce::MemoryBlock> chunks, const char* magic = "RIFF")
{
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt (0);
    out.write ("NIKS", 4);
    for (const auto& chunk : chunks)
        out << chunk;
    return out.getMemoryBlock();
}

// An NKS file as makers write it: a metadata chunk of odd size before the states.
inline juce::MemoryBlock makeNksFile (const juce::MemoryBlock& component, const juce::MemoryBlock& controller = {})
{
    return makeRiff ({ makeChunk ("NISI", juce::MemoryBlock ("meta!", 5)),
                       makeChunk ("PCHK", makePchkData (component, controller)) });
}

// What one of our fixtures stores as its own state: its parameters' values by ID.
inline juce::MemoryBlock makeFixtureState (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::XmlElement xml ("FIXTURE");
    for (const auto& [id, value] : values)
        xml.setAttribute (id, value);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}

inline juce::PluginDescription describeAs (juce::PluginDescription description, const juce::String& maker)
{
    description.manufacturerName = maker;
    return description;
}
} // namespace vantrel::test
