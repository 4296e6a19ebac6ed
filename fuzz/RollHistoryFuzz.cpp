// "roll-history.xml", read once per process; a record after the read keeps the lists' limits.

#include "FuzzSupport.h"

#include "roll/RollHistory.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    RollHistory history;
    readRollHistoryText (vantrel::fuzz::textOfFile (data, size), history);

    for (const auto* list : { &history.rizazaz, &history.makers, &history.families })
        for (const auto& entry : *list)
            vantrel::fuzz::expect (entry.isNotEmpty() && entry == entry.trim());

    history.record ("/fuzz/key.vst3|key", "maker", EffectKind::reverb, 4);
    vantrel::fuzz::expect (history.rizazaz.size() <= 4 && history.makers.size() <= 3 && history.families.size() <= 3);
    return 0;
}
