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

juce::StringArray getStandardVst3Folders()
{
    auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});

    const auto commonFiles = common.isNotEmpty()
                                 ? juce::File (common)
                                 : juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                                       .getChildFile ("Common Files");

    const auto localAppData = juce::File::getSpecialLocation (juce::File::windowsLocalAppData);

    return { commonFiles.getChildFile ("VST3").getFullPathName(),
             localAppData.getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3").getFullPathName() };
}

void writeDebuggerLine (const juce::String& line)
{
    juce::Logger::outputDebugString (line);
}

// Windows keeps its presets only in the special folders' "VST3 Presets".
juce::Array<juce::File> getNativeVstPresetFolders() { return {}; }
} // namespace vantrel::platform

#endif
