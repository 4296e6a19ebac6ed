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
} // namespace vantrel::platform

#endif
