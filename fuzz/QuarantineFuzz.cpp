// "scan-strikes.txt" and "scan-quarantine.txt", which the user may edit by hand.

#include "FuzzSupport.h"

#include "roll/Quarantine.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const auto& line : parseBundleList (vantrel::fuzz::textOfFile (data, size)))
        vantrel::fuzz::expect (line.trim().isNotEmpty() && ! line.containsAnyOf ("\r\n"));

    return 0;
}
