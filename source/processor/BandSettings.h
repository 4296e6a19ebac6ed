#pragma once

// What the editors read of the band splitter.
struct BandSettings
{
    float lowHz = 200.0f;
    float highHz = 2000.0f;
    int mask = 7;
    int slopeDbPerOctave = 24;
    int soloBand = 0;
};
