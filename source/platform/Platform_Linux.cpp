#include "Platform.h"

#if ! JUCE_WINDOWS

namespace vantrel::platform
{
bool isAbsoluteLogFilePath (const juce::String& path)
{
    return path.startsWithChar ('/');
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
