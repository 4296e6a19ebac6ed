// "plugin-cache.xml", read by every process that shares the settings folder.

#include "FuzzSupport.h"

#include "roll/Catalogue.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    CatalogueMap catalogue;
    CatalogueFileCounts counts;
    const bool read = readCatalogueData (data, size, catalogue, counts);

    vantrel::fuzz::expect (read || (catalogue.empty() && counts.bundles == 0));
    vantrel::fuzz::expect ((int) catalogue.size() <= counts.bundles);
    return 0;
}
