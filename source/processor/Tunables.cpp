/*
 * Reads the level matcher's settings from environment variables, parses each as a number, clamps
 * it to a fixed range and converts decibel values to linear gains.
 */
#include "Tunables.h"

#include <juce_audio_basics/juce_audio_basics.h>

double readEnvironmentDouble (const char* name, const char* defaultValue)
{
    return juce::SystemStats::getEnvironmentVariable (name, defaultValue).getDoubleValue();
}

int readEnvironmentInt (const char* name, const char* defaultValue)
{
    return juce::SystemStats::getEnvironmentVariable (name, defaultValue).getIntValue();
}

namespace
{
// Clamps in decibels before converting, so an out-of-range value lands on the limit: -80 for the
// minimum becomes -60 dB, a gain of 0.001.
float clampedDbToGain (const char* name, const char* defaultValue, double lowDb, double highDb)
{
    const auto db = (float) juce::jlimit (lowDb, highDb, readEnvironmentDouble (name, defaultValue));
    return juce::Decibels::decibelsToGain (db);
}
} // namespace

MatchTunables readMatchTunables()
{
    MatchTunables t;

    const auto peakMatch = juce::SystemStats::getEnvironmentVariable ("VANTREL_PEAK_MATCH", "1");
    // VANTREL_MATCH wins when it is set; otherwise VANTREL_PEAK_MATCH decides, and only a trimmed
    // "0" disables matching.
    t.peakMatchEnabled = juce::SystemStats::getEnvironmentVariable ("VANTREL_MATCH", peakMatch).trim() != "0";

    t.matchWindowSeconds = juce::jlimit (0.1, 30.0, readEnvironmentDouble ("VANTREL_MATCH_WINDOW_MS", "1500") * 0.001);
    t.fadeMs = juce::jlimit (0.0, 5000.0, readEnvironmentDouble ("VANTREL_MATCH_FADE_MS", "300"));
    t.floorGain = clampedDbToGain ("VANTREL_MATCH_FLOOR_DB", "-60", -120.0, -20.0);
    t.minGain = clampedDbToGain ("VANTREL_MATCH_MIN_DB", "-24", -60.0, 0.0);
    t.maxGain = clampedDbToGain ("VANTREL_MATCH_MAX_DB", "24", 0.0, 60.0);
    t.settleMs = juce::jlimit (200, 60000, readEnvironmentInt ("VANTREL_MATCH_SETTLE_MS", "3000"));
    // The cap is never below the settle time: a settle time of 20000 with a cap of 12000 gives a
    // cap of 20000.
    t.settleCapMs = juce::jmax (t.settleMs,
                                juce::jlimit (1000, 120000, readEnvironmentInt ("VANTREL_MATCH_SETTLE_CAP_MS", "12000")));
    return t;
}
