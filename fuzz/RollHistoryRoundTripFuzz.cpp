// Types with any names, makers, paths and categories recorded, "roll-history.xml" written and read
// back as the next process reads it: each list comes back as it was written, the same text. A
// reader that knows nothing of quoted names sees as many names, the unquoted ones the same.

#include "FuzzSupport.h"

#include "processor/BoundedParsing.h"
#include "roll/RollHistory.h"
#include "roll/SettingsFolder.h"

namespace
{
// Byte for byte: the keys are JUCE's lower case of the text, whose bytes JUCE's encoder wrote.
bool sameText (const juce::String& read, const juce::String& expected)
{
    return read.toStdString() == expected.toStdString();
}

bool sameTexts (const juce::StringArray& read, const juce::StringArray& expected)
{
    if (read.size() != expected.size())
        return false;

    for (int i = 0; i < read.size(); ++i)
        if (! sameText (read[i], expected[i]))
            return false;

    return true;
}

bool readsWithoutQuoting (const juce::XmlElement& root, const char* tag, const juce::StringArray& written)
{
    juce::StringArray lines;
    if (const auto* child = root.getChildByName (tag))
        lines.addLines (child->getAllSubText().trim());

    lines.removeEmptyStrings (true);
    lines.trim();

    if (lines.size() != written.size())
        return false;

    for (int i = 0; i < lines.size(); ++i)
        if (! sameText (lines[i], written[i]) && ! (lines[i].startsWithChar ('"') && lines[i].endsWithChar ('"')))
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    RollHistory written;
    const auto maxLength = input.ConsumeIntegralInRange (1, 8);

    while (input.remaining_bytes() > 0)
    {
        juce::PluginDescription type;
        type.name = vantrel::fuzz::takeText (input);
        type.fileOrIdentifier = vantrel::fuzz::takeText (input);
        type.manufacturerName = vantrel::fuzz::takeText (input);
        type.category = vantrel::fuzz::takeText (input);
        written.record (makeRollHistoryKey (type), makeMakerKey (type),
                        classifyEffect (type.name, type.category), maxLength);
    }

    const auto file = vantrel::fuzz::getScratchFolder().getChildFile ("roll-history.xml");
    vantrel::fuzz::expect (writeSettingsFile (file, writeRollHistoryText (written)));
    const auto text = file.loadFileAsString();

    RollHistory read;
    readRollHistoryText (text, read);

    vantrel::fuzz::expect (sameTexts (read.rizazaz, written.rizazaz));
    vantrel::fuzz::expect (sameTexts (read.makers, written.makers));
    vantrel::fuzz::expect (sameTexts (read.families, written.families));

    const auto xml = parseXmlWithinDepth (text, maxXmlNesting, CData::allowed);
    vantrel::fuzz::expect (xml != nullptr);
    vantrel::fuzz::expect (readsWithoutQuoting (*xml, "RIZAZAZ", written.rizazaz));
    vantrel::fuzz::expect (readsWithoutQuoting (*xml, "MAKERS", written.makers));
    vantrel::fuzz::expect (readsWithoutQuoting (*xml, "FAMILIES", written.families));
    return 0;
}
