// "roll-history.xml", read once per process: without quoted names its lines come trimmed and none
// blank, as they always did; whatever the reader takes reads back the same once written again; a
// record after the read keeps the lists' limits.

#include "FuzzSupport.h"

#include "roll/RollHistory.h"

namespace
{
bool sameTexts (const juce::StringArray& read, const juce::StringArray& expected)
{
    if (read.size() != expected.size())
        return false;

    for (int i = 0; i < read.size(); ++i)
        if (read[i].toStdString() != expected[i].toStdString())
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = vantrel::fuzz::textOfFile (data, size);
    RollHistory history;
    readRollHistoryText (text, history);

    if (! text.contains ("quoted"))
        for (const auto* list : { &history.rizazaz, &history.makers, &history.families })
            for (const auto& entry : *list)
                vantrel::fuzz::expect (entry.isNotEmpty() && entry == entry.trim());

    RollHistory again;
    readRollHistoryText (writeRollHistoryText (history), again);
    vantrel::fuzz::expect (sameTexts (again.rizazaz, history.rizazaz));
    vantrel::fuzz::expect (sameTexts (again.makers, history.makers));
    vantrel::fuzz::expect (sameTexts (again.families, history.families));

    history.record ("/fuzz/key.vst3|key", "maker", EffectKind::reverb, 4);
    vantrel::fuzz::expect (history.rizazaz.size() <= 4 && history.makers.size() <= 3 && history.families.size() <= 3);
    return 0;
}
