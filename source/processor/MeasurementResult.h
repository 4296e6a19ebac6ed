#pragma once

// One offline run of an effect on the test sines.
struct MeasurementResult
{
    bool valid = false;
    double inputRms = 0.0;
    double outputRms = 0.0;
    double differenceRms = 0.0;
};
