// A .vstpreset file's header, from a maker's file on disk and from an image in memory.

#include "FuzzSupport.h"

#include "roll/VstPresetIndex.h"

namespace
{
const juce::File& getPresetFile()
{
    static const auto file = juce::File::createTempFile (".vstpreset");
    return file;
}

void checkClassId (const juce::String& classId)
{
    vantrel::fuzz::expect (classId.isEmpty() || classId.length() == 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkClassId (getPresetClassId (size > 0 ? data : nullptr, size));

    const auto& file = getPresetFile();
    file.replaceWithData (data, size);
    checkClassId (readPresetClassId (file));
    return 0;
}
