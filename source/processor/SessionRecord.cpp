/*
 * Gathers how the plugin is running — build time, wrapper type, host description, host executable
 * and logging setup. buildSessionRecord puts these into a text that writeSessionRecord writes over
 * last-session.txt in the settings folder, and logSessionStart writes the same details as log
 * lines.
 */
#include "SessionRecord.h"

#include "DiagnosticLog.h"
#include "../roll/SettingsFolder.h"

namespace
{
juce::String wrapperDescription (const juce::AudioProcessor& processor)
{
    return juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
}

juce::String hostDescription()
{
    return juce::PluginHostType().getHostDescription();
}

juce::String hostExecutableName()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
}
} // namespace

juce::String getBuildStamp()
{
    // The date and time this file was compiled.
    return juce::String (__DATE__) + " " + __TIME__;
}

juce::File getSessionRecordFile()
{
    return getSettingsFolder().getChildFile ("last-session.txt");
}

juce::String buildSessionRecord (const juce::Time& now, const juce::String& wrapper, const juce::String& host,
                                 const juce::String& exe)
{
    const auto logFile = getLogFile();

    juce::String text;
    // The arguments ask for date, time and seconds on a 12-hour clock.
    text << now.toString (true, true, true, false) << "\n"
         << "build:      " << getBuildStamp() << "\n"
         << "wrapper:    " << wrapper << "\n"
         << "host:       " << host << "\n"
         << "exe:        " << exe << "\n"
         << "logEnabled: " << (isLoggingEnabledByEnvironment() ? "yes" : "no") << "\n"
         << "logFile:    " << logFile.getFullPathName() << "\n"
         << "logWritable:" << (logFile.getParentDirectory().hasWriteAccess() ? "yes" : "no") << "\n";
    return text;
}

void writeSessionRecord (const juce::AudioProcessor& processor)
{
    const auto file = getSessionRecordFile();

    // The folder is not created for the record: before the first log line there is none yet.
    if (! file.getParentDirectory().isDirectory())
        return;

    // Written as plain text without a Unicode header and with CR LF line ends; the result of the
    // write is not checked.
    file.replaceWithText (buildSessionRecord (juce::Time::getCurrentTime(), wrapperDescription (processor),
                                              hostDescription(), hostExecutableName()),
                          false, false, "\r\n");
}

void logSessionStart (const juce::AudioProcessor& processor)
{
    logLine ("==== session start: Vantrel v" + juce::String (VANTREL_VERSION_STRING) + " ("
             + wrapperDescription (processor) + ") ====");
    logLine ("host: " + hostDescription() + " | exe: " + hostExecutableName());
    logLine ("log file: " + getLogFile().getFullPathName());
}
