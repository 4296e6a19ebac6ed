#pragma once

#include "../processor/VantrelProcessor.h"

// The pool job that walks the search folders again and then tells the editors. It holds only a weak
// reference: it does nothing once the processor is gone.
struct RewalkJob
{
    juce::WeakReference<VantrelProcessor> processor;

    void operator()() const;
};

// The job's body.
void runRewalkJob (const juce::WeakReference<VantrelProcessor>& processor);
