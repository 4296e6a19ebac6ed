// "scan-paths.txt", hand-editable: whatever it holds parses, and what the parser keeps survives
// being written and read back unchanged.

#include "FuzzSupport.h"

#include "roll/ScanFolders.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto settings = parseScanPaths (vantrel::fuzz::textOfFile (data, size));
    const auto again = parseScanPaths (formatScanPaths (settings));

    vantrel::fuzz::expect (again.useStandardFolders == settings.useStandardFolders);
    vantrel::fuzz::expect (again.userFolders == settings.userFolders);
    return 0;
}
