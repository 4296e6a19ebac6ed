/*
 * Logs diagnostic lines to a file chosen from environment variables, with a fallback file in the
 * temp folder. logLine formats each line with a timestamp and thread tag, copies it to the
 * debugger and appends it, all under one process-wide lock.
 */
#include "DiagnosticLog.h"

#include "../platform/Platform.h"
#include "../roll/SettingsFolder.h"

#include <juce_events/juce_events.h>

bool isLoggingEnabledByEnvironment()
{
    // An unset variable counts as "1", so logging is on unless it says "0".
    return juce::SystemStats::getEnvironmentVariable ("VANTREL_LOG", "1").trim() != "0";
}

juce::File getLogFile()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("VANTREL_LOG_FILE", {}).trim();

    // A name that fails the platform's absolute-path test is ignored, and the settings folder is
    // used instead.
    if (named.isNotEmpty() && vantrel::platform::isAbsoluteLogFilePath (named))
        return juce::File (named);

    return getSettingsFolder().getChildFile ("logs").getChildFile ("vantrel.log");
}

juce::File getFallbackLogFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantrel-fallback.log");
}

juce::String formatLogLine (const juce::Time& time, bool onMessageThread, const juce::String& text)
{
    // For example "09:05:07.042 [msg ] text" plus a newline; the milliseconds are zero-padded to
    // three digits.
    return time.formatted ("%H:%M:%S") + "." + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
           + (onMessageThread ? " [msg ] " : " [work] ") + text + "\n";
}

namespace
{
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

juce::CriticalSection& getLogLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

void logLine (const juce::String& text)
{
    // Read once per process, so later changes to the environment have no effect.
    static const bool enabled = isLoggingEnabledByEnvironment();

    if (! enabled)
        return;

    // Lines from different threads cannot interleave, and directory creation and appends do not
    // race.
    const juce::ScopedLock sl (getLogLock());

    const auto line = formatLogLine (juce::Time::getCurrentTime(), isOnMessageThread(), text);

    vantrel::platform::writeDebuggerLine ("[Vantrel] " + line.trimEnd());

    const auto file = getLogFile();
    file.getParentDirectory().createDirectory();

    // Line ends become CR LF; if the fallback append also fails, the line is dropped silently.
    if (! file.appendText (line, false, false, "\r\n"))
        getFallbackLogFile().appendText (line, false, false, "\r\n");
}
