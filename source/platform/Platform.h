#pragma once

#include <juce_core/juce_core.h>

// The few things Vantrel asks of the operating system, one implementation per platform.
namespace vantrel::platform
{
// Whether a VANTREL_LOG_FILE value names an absolute path the way this platform writes one.
bool isAbsoluteLogFilePath (const juce::String& path);

// The user's application-data folder that holds the settings folder.
juce::File getUserApplicationDataFolder();

// The standard VST3 folders of this platform, full paths in search order, not tested for existence.
juce::StringArray getStandardVst3Folders();

// Sends one line to wherever a debugger or the system log shows it.
void writeDebuggerLine (const juce::String& line);

// The platform's own .vstpreset folders, searched as they are before the "VST3 Presets" folders
// inside the special folders.
juce::Array<juce::File> getNativeVstPresetFolders();

enum class SpaceForwarding
{
    forwarded,
    noHostWindow,
    noKeyInjection // the display cannot take synthetic key presses (no XTest on X11)
};

// Passes one press of the space bar to the host's main window: the largest named, visible,
// unowned top-level window of this process that does not hold ownNativeWindow (our editor's
// peer handle, may be null). The focus goes back to our own top-level window 140 ms later.
SpaceForwarding sendSpaceToHostWindow (void* ownNativeWindow);
} // namespace vantrel::platform
