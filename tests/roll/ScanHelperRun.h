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
} // namespace vantrel::test
