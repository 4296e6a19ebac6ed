#pragma once

#include "../processor/VantrelProcessor.h"

// The pool-thread half of a roll: chooses the type to load and hands it to the message thread.
// It gives up once the processor is gone or its generation moved on.
struct RollJob
{
    juce::WeakReference<VantrelProcessor> processor;
    int generation = 0;

    void operator()() const;
};

void runRollJob (const RollJob& job);
