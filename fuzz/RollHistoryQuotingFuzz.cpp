// The quoting of roll history names, built in one pass, against its plain form that appended one
// escape at a time: the same quoted line for any bytes, the same name for any line as a file's text
// holds it, and every quoted name read back: byte for byte in JUCE's own encoding, character for
// character as JUCE's decoder reads any other bytes.

#include "FuzzSupport.h"

#include "PlainRollHistoryQuoting.h"
#include "roll/RollHistory.h"

#include <string>

namespace
{
std::u32string charactersOf (const juce::String& text)
{
    std::u32string characters;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        characters += (char32_t) p.getAndAdvance();

    return characters;
}

bool sameAnswer (const std::optional<juce::String>& a, const std::optional<juce::String>& b)
{
    return a.has_value() == b.has_value() && (! a.has_value() || a->toStdString() == b->toStdString());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    using namespace vantrel;

    // Any bytes, as a name built from a folder's name holds them.
    const auto raw = plain::stringOfBytes (input.ConsumeRandomLengthString (200));
    const auto quoted = quoteRollHistoryName (raw);
    fuzz::expect (quoted.toStdString() == plain::quoteRollHistoryName (raw).toStdString());

    const auto back = unquoteRollHistoryName (quoted);
    fuzz::expect (back.has_value() && charactersOf (*back) == charactersOf (raw));


    // A name in JUCE's own encoding reads back byte for byte.
    const auto name = fuzz::takeText (input, 200);
    const auto nameBack = unquoteRollHistoryName (quoteRollHistoryName (name));
    fuzz::expect (nameBack.has_value() && nameBack->toStdString() == name.toStdString());
    fuzz::expect (sameAnswer (nameBack, plain::unquoteRollHistoryName (quoteRollHistoryName (name))));

    // Lines as a file's text holds them, bare and between quotes.
    const auto line = fuzz::takeText (input, 200);

    for (const auto& candidate : { line, "\"" + line + "\"" })
        fuzz::expect (sameAnswer (unquoteRollHistoryName (candidate), plain::unquoteRollHistoryName (candidate)));

    return 0;
}
