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

juce::StringArray getStandardVst3Folders()
{
    // The VST3 convention for Linux: the user's folder first, then the system's two.
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getFullPathName(),
             "/usr/lib/vst3", "/usr/local/lib/vst3" };
}

void writeDebuggerLine (const juce::String& line)
{
    juce::Logger::outputDebugString (line);
}

juce::Array<juce::File> getNativeVstPresetFolders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets"),
             juce::File ("/usr/share/vst3/presets"), juce::File ("/usr/local/share/vst3/presets") };
}
} // namespace vantrel::platform

#endif
