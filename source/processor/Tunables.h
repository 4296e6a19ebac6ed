#pragma once

#include <juce_core/juce_core.h>

// The level matcher's environment tunables, clamped and converted as the processor uses them.
struct MatchTunables
{
    bool peakMatchEnabled = true;
    double matchWindowSeconds = 1.5;
    double fadeMs = 300.0;
    float floorGain = 0.001f;
    float minGain = 0.0630957f;
    float maxGain = 15.848932f;
    int settleMs = 3000;
    int settleCapMs = 12000;
};

// Reads VANTREL_MATCH (falling back to VANTREL_PEAK_MATCH) and the VANTREL_MATCH_* variables.
MatchTunables readMatchTunables();

// An environment variable parsed as JUCE parses numbers: text that does not start with one is 0.
double readEnvironmentDouble (const char* name, const char* defaultValue);
int readEnvironmentInt (const char* name, const char* defaultValue);
