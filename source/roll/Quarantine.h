#pragma once

#include <juce_core/juce_core.h>

// Crash safety across processes. While a bundle is enumerated, a marker of the enumerating process
// names it ("scan-inflight-<id>.txt", the id its process id); the process holds a lock on
// "scan-inflight-<id>.lock" for as long as it lives. A process that finds at start-up a marker whose
// process has ended knows that process died inside that enumeration; markers of live processes are
// left alone. The bundle gets a strike ("scan-strikes.txt"); a second strike quarantines it for good
// ("scan-quarantine.txt", from which the user may delete lines by hand). The single
// "scan-inflight.txt" of an older Vantrel is judged at start-up as that version did. The lists are
// read again, merged and written under the settings files' lock, so no process loses another's.

// Runs the recovery once per process, then answers from the quarantine list (exact comparison of
// the trimmed path).
bool isQuarantined (const juce::String& bundlePath);

// A number that changes whenever this process quarantines a bundle: verdicts kept from
// isQuarantined hold only while it stays the same.
int getQuarantineVersion() noexcept;

// An enumeration of the bundle returned: it loses its strike. Message thread, after the recovery.
void clearStrike (const juce::String& bundlePath);

// The lines of a strike or quarantine list's text at any line-end style, without empty or blank
// lines; nothing trimmed.
juce::StringArray parseBundleList (const juce::String& text);

// This process's marker, as the enumeration writes it. Writing it runs the recovery first, when this
// process has not run it yet. False when it was not written, also when this process could not take
// its liveness lock (the enumeration then runs without protection).
bool writeInflightMarker (const juce::String& bundlePath);
void deleteInflightMarker();

// Where this process's marker is written.
juce::File getOwnInflightFile();

// An enumeration of the bundle failed inside this process (its module threw): the same strike, and
// quarantine at the second, as an enumeration the host did not survive, with lines of its own. The
// marker stays until the verdict is on disk.
void strikeFailedEnumeration (const juce::String& bundlePath);
