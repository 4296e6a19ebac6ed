#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading a file by its name where anything may stand under that name: a preset folder, a maker's
// folder, the settings folder. Only a regular file is read; a pipe, socket or device is treated as
// missing, since opening a pipe for reading waits for a writer and a device's bytes never end. The
// kind is judged on the opened file itself, so that nothing put under the name after a first look
// (a pipe in place of the file) is read.
namespace vantrel::platform
{
// The regular file, to read from its start and no further than the size it had when opened; null
// for anything else (missing, no access, a folder, a pipe, a socket, a device).
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// File::loadFileAsData of a regular file: the whole file appended to bytes; false for what
// openRegularFile refuses, and for a short read.
bool loadRegularFileAsData (const juce::File& file, juce::MemoryBlock& bytes);

// File::loadFileAsString of a regular file, its bytes decoded the same way (the stream's own
// readEntireStreamAsString); empty for what openRegularFile refuses.
juce::String loadRegularFileAsString (const juce::File& file);

// False when something other than a regular file stands where JUCE's VST3 hosting opens a
// bundle's files by name (its module info, in either place, and its library): those reads are
// JUCE's own, so the bundle is looked at before it is handed over, and one with a pipe there is
// not loaded at all, since the open would wait for a writer on the thread that loads it. Files
// that are missing are JUCE's to answer.
bool vst3BundleOpensOnlyRegularFiles (const juce::String& bundlePath);

#if ! JUCE_WINDOWS
// The open descriptor of a regular file, opened with flags (O_RDONLY, maybe O_CREAT with mode
// 0644), close-on-exec and without waiting to open; -1 for anything else. The caller closes it.
int openRegularFileDescriptor (const juce::File& file, int flags);
#endif
} // namespace vantrel::platform
