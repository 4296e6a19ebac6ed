#include "SavedStateReader.h"

#include "BoundedParsing.h"

#include <limits>

namespace
{
// The marker that copyXmlToBinary writes before the text's length.
constexpr juce::uint32 wrappedXmlMagic = 0x21324356;

// The text inside the wrapper, as getXmlFromBinary takes it, read from a copy that ends in zeros:
// JUCE's UTF-8 reader looks past a sequence that the end of the host's bytes cuts short.
juce::String unwrapStateText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != wrappedXmlMagic)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength <= 0)
        return {};

    const auto length = (size_t) juce::jmin (sizeInBytes - 8, textLength);
    juce::MemoryBlock terminated (length + 4, true);
    terminated.copyFrom (juce::addBytesToPointer (data, 8), 0, length);
    return juce::String::fromUTF8 (static_cast<const char*> (terminated.getData()), (int) length);
}

// The hosted effect's state goes to JUCE's VST3 host, which reads a wrapped document out of it with
// getXmlFromBinary and no bound of its own, then decodes each child's text with fromBase64Encoding,
// which believes the length the text states; bytes that are no wrapped document it never parses.
bool isSafeForHostedEffect (const juce::MemoryBlock& state)
{
    if (state.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    const auto text = unwrapStateText (state.getData(), (int) state.getSize());

    if (text.isEmpty())
        return true;

    const auto document = parseXmlWithinDepth (text);

    if (document == nullptr)
        return false;

    for (auto* child : document->getChildIterator())
        if (const auto encoded = child->getAllSubText().trim(); encoded.isNotEmpty() && ! decodeHostedState (encoded))
            return false;

    return true;
}

// A missing edge, and one that is no finite float, reads as the default.
float readBandEdge (const juce::XmlElement& bands, const char* name, float defaultHz)
{
    if (! bands.hasAttribute (name))
        return defaultHz;

    return readFiniteFloat (bands.getStringAttribute (name)).value_or (defaultHz);
}

int readIntAttribute (const juce::XmlElement& element, const char* name, int defaultValue)
{
    return element.hasAttribute (name) ? readWrappedInt (element.getStringAttribute (name)) : defaultValue;
}

SavedStateContents::Bands readBands (const juce::XmlElement& element)
{
    SavedStateContents::Bands bands;
    bands.lowHz = readBandEdge (element, "lo", 200.0f);
    bands.highHz = readBandEdge (element, "hi", 2000.0f);
    bands.mask = maskFromSaved (readIntAttribute (element, "mask", 7));
    bands.slopeIndex = slopeIndexFromSavedDb (readIntAttribute (element, "slope", 24));
    return bands;
}
} // namespace

int slopeIndexFromSavedDb (int db) { return db <= 6 ? 0 : (db <= 12 ? 1 : 2); }

int maskFromSaved (int mask)
{
    mask &= 7;
    return mask == 0 ? 7 : mask;
}

std::optional<juce::MemoryBlock> decodeHostedState (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    // Ten digits reach past the largest int, the most MemoryBlock's decoder reads.
    if (dot <= 0 || dot > 10)
        return {};

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789"))
        return {};

    const auto count = countText.getLargeIntValue();

    if (count > std::numeric_limits<int>::max())
        return {};

    // Every character from '+' to 'z' after the point gives the decoder six bits; others none.
    juce::int64 characters = 0;

    for (auto p = text.getCharPointer() + (dot + 1); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= '+' && c <= 'z')
            ++characters;
    }

    if (count * 8 > characters * 6)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (text);
    return block;
}

std::optional<SavedStateContents> readSavedState (const void* data, int sizeInBytes)
{
    const auto xml = parseXmlWithinDepth (unwrapStateText (data, sizeInBytes));

    if (xml == nullptr || ! xml->hasTagName ("VANTREL_STATE"))
        return {};

    SavedStateContents contents;

    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("HOSTED_STATE"))
        {
            auto decoded = decodeHostedState (child->getAllSubText().trim());

            if (decoded && isSafeForHostedEffect (*decoded))
                contents.hostedState = std::move (*decoded);
        }
        else if (child->hasTagName ("PEAK_MATCH"))
        {
            contents.peakMatchEnabled = child->getBoolAttribute ("on", true);
        }
        else if (child->hasTagName ("BANDS"))
        {
            contents.bands = readBands (*child);
        }
        else
        {
            juce::PluginDescription description;

            if (description.loadFromXml (*child))
                contents.description = description;
        }
    }

    return contents;
}
