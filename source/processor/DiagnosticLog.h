#pragma once

#include <juce_core/juce_core.h>

// Appends one time-stamped line (CR LF) to the diagnostic log, with a copy to the debugger output.
// Safe from any thread but the audio thread; never reports a failure.
void logLine (const juce::String& text);

// VANTREL_LOG_FILE when it names an absolute path, else "vantrel.log" in the settings folder's "logs".
juce::File getLogFile();

// Where a line goes when the log file cannot be written.
juce::File getFallbackLogFile();

// VANTREL_LOG, trimmed, is anything but "0" (default "1").
bool isLoggingEnabledByEnvironment();

// The line exactly as logLine writes it, before line ends become CR LF.
juce::String formatLogLine (const juce::Time& time, bool onMessageThread, const juce::String& text);
