#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MeasurementResult.h"

// Runs the instance away from the host's audio on 16 blocks of test sines (220 + 110 x channel Hz,
// amplitude 0.2) of max(64, blockSize) samples, and compares its output with its input. The
// instance must not be installed; it is left released and in non-realtime mode.
MeasurementResult measurePluginOffline (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// What the result file records of one rolled install.
struct ResultFileRecord
{
    juce::String plugin;
    juce::String manufacturer;
    juce::String preset;
    bool audioBusesReady = false;
    int inputs = 0;
    int outputs = 0;
    MeasurementResult measurement;
};

// The file named by VANTREL_RESULT_FILE (trimmed); a default File when it is not set.
juce::File getResultFile();

// The ten key=value lines, each ending in "\n".
juce::String formatResultFile (const ResultFileRecord& record);

// Replaces the file with the record, line ends CR LF; a failed write is ignored.
void writeResultFile (const juce::File& file, const ResultFileRecord& record);
