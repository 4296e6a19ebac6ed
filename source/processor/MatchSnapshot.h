#pragma once

// What the editors read of the level matcher.
struct MatchSnapshot
{
    bool enabled = true;
    int state = 0; // 0 off, 1 waiting, 2 measuring, 3 holding
    float trimDb = 0.0f;
    float inputDb = -100.0f;
    float pluginDb = -100.0f;
    bool settling = false;
};
