#pragma once

#include <juce_core/juce_core.h>

// Crash safety across processes. While a bundle is enumerated, "scan-inflight.txt" names it; a
// process that finds the marker at start-up knows the previous one died inside that enumeration.
// The bundle gets a strike ("scan-strikes.txt"); a second strike quarantines it for good
// ("scan-quarantine.txt", from which the user may delete lines by hand).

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

// The marker's content, as the enumeration writes it. Writing it runs the recovery first, when this
// process has not run it yet.
bool writeInflightMarker (const juce::String& bundlePath);
void deleteInflightMarker();

// An enumeration of the bundle failed inside this process (its module threw): the same strike, and
// quarantine at the second, as an enumeration the host did not survive, with lines of its own. The
// marker stays until the verdict is on disk.
void strikeFailedEnumeration (const juce::String& bundlePath);
