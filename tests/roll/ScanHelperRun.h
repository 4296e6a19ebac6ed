#pragma once

#include "HelperRun.h"

namespace vantrel::test
{
using ScanHelperRun = HelperRun;

// One run of tests/helpers/ScanHelper.cpp.
inline ScanHelperRun runScanHelper (const juce::StringArray& arguments)
{
    return runHelperProgram ("ScanHelper", arguments);
}

// The line that the recovery logs for a bundle that a process died inside, at its first strike.
inline juce::String strikeLine (const juce::String& bundle)
{
    return "scan: \"" + bundle
           + "\" was being catalogued when this host last died. Noted, not blocked - a force-quit looks the same "
             "from here. If it happens again with the same bundle, that bundle is quarantined.";
}
} // namespace vantrel::test
