// Types with any names, makers, paths and categories recorded, "roll-history.xml" written and read
// back as the next process reads it: each list comes back as the loader makes it of what was
// written (split into lines, each trimmed, none blank), the same text.

#include "FuzzSupport.h"

#include "roll/RollHistory.h"
#include "roll/SettingsFolder.h"

namespace
{
juce::StringArray loadedForm (const juce::StringArray& written)
{
    auto lines = juce::StringArray::fromLines (written.joinIntoString ("\n").trim());
    lines.removeEmptyStrings (true);
    lines.trim();
    return lines;
}

// Byte for byte: the keys are JUCE's lower case of the text, whose bytes JUCE's encoder wrote.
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

    RollHistory read;
    readRollHistoryText (file.loadFileAsString(), read);

    vantrel::fuzz::expect (sameTexts (read.rizazaz, loadedForm (written.rizazaz)));
    vantrel::fuzz::expect (sameTexts (read.makers, loadedForm (written.makers)));
    vantrel::fuzz::expect (sameTexts (read.families, loadedForm (written.families)));
    return 0;
}
