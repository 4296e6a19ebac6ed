#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The eight lines of "last-session.txt", with "\n" line ends.
juce::String buildSessionRecord (const juce::Time& now, const juce::String& wrapper, const juce::String& host,
                                 const juce::String& exe);

juce::File getSessionRecordFile();

// Replaces "last-session.txt" when the settings folder exists; a failure is ignored.
void writeSessionRecord (const juce::AudioProcessor& processor);

// The three lines that open a session in the log.
void logSessionStart (const juce::AudioProcessor& processor);

// The compiler's date and time of this build, e.g. "Dec 12 2026 14:10:06".
juce::String getBuildStamp();
