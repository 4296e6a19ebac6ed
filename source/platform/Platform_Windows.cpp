#include "Platform.h"

#if JUCE_WINDOWS

namespace vantrel::platform
{
bool isAbsoluteLogFilePath (const juce::String& path)
{
    // A leading backslash, or a drive letter and colon.
    return path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':');
}

juce::File getUserApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

void writeDebuggerLine (const juce::String& line)
{
    juce::Logger::outputDebugString (line);
}

// Windows keeps its presets only in the special folders' "VST3 Presets".
juce::Array<juce::File> getNativeVstPresetFolders() { return {}; }
} // namespace vantrel::platform

#endif
