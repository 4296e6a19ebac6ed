#pragma once

#include <juce_core/juce_core.h>

// "Qelm Vantrel" in the user's application-data folder, worked out afresh on every call.
juce::File getSettingsFolder();
