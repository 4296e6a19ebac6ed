// The host's saved state into setStateInformation on a real processor: the raw bytes, and the
// bytes as the text of a document in JUCE's binary wrapper (so the XML behind the wrapper is
// reached at once).

#include "FuzzSupport.h"

#include "processor/VantrelProcessor.h"

namespace
{
struct Host
{
    juce::ScopedJuceInitialiser_GUI juce;
    VantrelProcessor processor;
};

Host& getHost()
{
    static Host host;
    return host;
}

juce::MemoryBlock wrapAsStateText (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size + 1);
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = getHost().processor;

    // The host's buffer exactly: a reader that looks one byte too far is caught.
    processor.setStateInformation (size > 0 ? data : nullptr, (int) size);

    const auto wrapped = wrapAsStateText (data, size);
    processor.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    return 0;
}
