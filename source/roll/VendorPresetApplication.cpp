/*
 * Applies a maker's own preset files to a hosted instance. applyVendorPreset shuffles the presets
 * found for the plug-in and tries them in turn, restoring the reference snapshot before each
 * attempt and accepting the first one that applies and changes the captured state. Each kind has
 * its own reader: NKS files are searched for a PCHK chunk carrying the VST3 component and
 * controller state, which is wrapped as hosted VST3 state; parameter-list XML maps attributes to
 * parameters by name or identifier; XML presets give values by parameter position; JSON presets
 * name parameters by identifier or position.
 */
#include "VendorPresetApplication.h"

#include "ControlRandomiser.h"
#include "MakerFiles.h"
#include "VstPresetIndex.h"
#include "../platform/RegularFile.h"

#include <cmath>
#include <cstring>

namespace
{
// Chunks start 12 bytes in, after "RIFF", its 32-bit size and a four-byte form type; the PCHK
// header is 4 bytes followed by two 64-bit sizes at offsets 4 and 12, which makes 20.
constexpr juce::int64 nksMinimumSize = 32;
constexpr juce::int64 nksFirstChunk = 12;
constexpr juce::uint32 pchkHeaderSize = 20;

bool readExactly (juce::InputStream& in, void* destination, size_t size)
{
    auto* bytes = static_cast<char*> (destination);

    // InputStream reads at most an int's worth at a time.
    while (size > 0)
    {
        // A 3,000,000,000-byte block is read as one part of 2,147,483,647 bytes and one of
        // 852,516,353; a short part fails the whole read.
        const auto part = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
        if (in.read (bytes, part) != part)
            return false;

        bytes += part;
        size -= (size_t) part;
    }

    return true;
}

bool readBlock (juce::InputStream& in, juce::uint64 size, juce::MemoryBlock& block)
{
    // The block is sized before the read, so a failed read leaves a block of the right size with
    // only part of it filled.
    block.setSize ((size_t) size);
    return readExactly (in, block.getData(), (size_t) size);
}

juce::uint32 readLittleEndian32 (const juce::uint8* bytes)
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

juce::uint64 readLittleEndian64 (const juce::uint8* bytes)
{
    return juce::ByteOrder::littleEndianInt64 (bytes);
}

// A value that a maker's file or a parameter's own conversion made not a number is not set.
bool setPresetValue (juce::AudioProcessorParameter& parameter, float value)
{
    // NaN and infinities are refused before any gesture starts, so the count of values set stays
    // true.
    if (! std::isfinite (value))
        return false;

    setParameterWithGesture (parameter, value);
    return true;
}

// The text's tokens split at blanks, tabs, CR and LF the way juce::StringArray::addTokens splits
// them (two breaks in a row give an empty token), the first maximum of them only.
juce::StringArray splitPresetTokens (const juce::String& text, int maximum)
{
    juce::StringArray tokens;

    if (text.isEmpty())
        return tokens;

    auto start = text.getCharPointer();

    // For "a  b" with maximum 5 the tokens are "a", "" and "b", the terminator closing the last
    // one; once maximum tokens are in, the rest of the text is never scanned.
    for (auto p = start; tokens.size() < maximum; ++p)
    {
        const auto c = *p;

        if (c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            tokens.add (juce::String (start, p));

            if (c == 0)
                break;

            start = p + 1;
        }
    }

    return tokens;
}

bool isDecimalIndex (const juce::String& text)
{
    // At most nine digits, so the value always fits an int: 999,999,999 is below 2,147,483,647.
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}

bool applyVendorPresetOfKind (juce::AudioPluginInstance& instance, const VendorPreset& preset)
{
    switch (preset.kind)
    {
        case VendorPresetKind::nksPreset:
            return applyNksPreset (instance, preset);
        case VendorPresetKind::parameterListPreset:
            return applyParameterListPreset (instance, preset);
        case VendorPresetKind::xmlPreset:
            return applyXmlPreset (instance, preset);
        case VendorPresetKind::jsonPreset:
            return applyJsonPresetValues (instance, preset);
    }

    // Reached only for a kind value outside the four cases.
    return false;
}
} // namespace

PresetChoice applyVendorPreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                                const StateSnapshot& reference, juce::Random& random)
{
    auto presets = getVendorPresets (description);
    const auto count = (int) presets.size();

    // Each step swaps position i with one drawn from 0 to i, so every order of the presets is
    // equally likely given an even nextInt.
    for (int i = count - 1; i >= 1; --i)
        std::swap (presets[(size_t) i], presets[(size_t) random.nextInt (i + 1)]);

    // The reference comes back before every attempt and once more after the last failed one.
    for (int n = 0;; ++n)
    {
        restoreStateSnapshot (instance, reference);

        // n reaches count only after every preset failed; with no presets at all, the reference is
        // restored once and an unchosen answer returns at once.
        if (n == count)
            return {};

        const auto& preset = presets[(size_t) n];

        try
        {
            // A preset that applies but leaves the state as the reference had it is passed over,
            // and so is one that throws.
            if (applyVendorPresetOfKind (instance, preset) && reference.differsFrom (captureStateSnapshot (instance)))
                return { true, preset.name, n, count, "vendor preset" };
        }
        catch (...)
        {
        }
    }
}

bool readNksChunks (const juce::File& file, juce::MemoryBlock& component, juce::MemoryBlock& controller)
{
    component.reset();
    controller.reset();

    // Pipes and devices are never read.
    const auto in = vantrel::platform::openRegularFile (file);
    return in != nullptr && readNksChunks (*in, component, controller);
}

bool readNksChunks (juce::InputStream& in, juce::MemoryBlock& component, juce::MemoryBlock& controller)
{
    component.reset();
    controller.reset();

    const auto length = in.getTotalLength();
    char magic[4] = {};

    // The stream must be at least 32 bytes long and begin with "RIFF"; anything else is refused
    // without a chunk being read.
    if (length < nksMinimumSize || ! in.setPosition (0) || ! readExactly (in, magic, sizeof (magic))
        || std::memcmp (magic, "RIFF", 4) != 0)
        return false;

    // Each chunk is an 8-byte header (four-character id, 32-bit little-endian size), its body and
    // one pad byte when the size is odd: a 5-byte chunk at 12 puts the next one at 12 + 8 + 5 + 1
    // = 26.
    for (auto p = nksFirstChunk; p + 8 <= length;)
    {
        juce::uint8 chunkHeader[8] = {};
        if (! in.setPosition (p) || ! readExactly (in, chunkHeader, sizeof (chunkHeader)))
            return false;

        const auto size = readLittleEndian32 (chunkHeader + 4);
        // A chunk reaching past the end of the stream ends the search as a failure instead of
        // being skipped.
        if (p + 8 + (juce::int64) size > length)
            return false;

        // A PCHK chunk too short for its 20-byte header is stepped over like any other chunk.
        if (std::memcmp (chunkHeader, "PCHK", 4) == 0 && size >= pchkHeaderSize)
        {
            juce::uint8 pchk[pchkHeaderSize] = {};
            if (! readExactly (in, pchk, sizeof (pchk)))
                return false;

            const auto componentSize = readLittleEndian64 (pchk + 4);
            const auto controllerSize = readLittleEndian64 (pchk + 12);
            // room is what the body holds after its header; size is at least 20 here, so the
            // subtraction cannot wrap.
            const juce::uint64 room = size - pchkHeaderSize;

            // Compared without adding the two until each is known to fit, so that no sum can wrap around.
            if (componentSize > 0 && componentSize <= room && controllerSize <= room - componentSize
                && componentSize + controllerSize <= maxNksStateBytes)
            {
                // The component state and then the controller state follow the header directly, in
                // that order; a zero-sized controller leaves its block empty.
                if (! readBlock (in, componentSize, component)
                    || (controllerSize > 0 && ! readBlock (in, controllerSize, controller)))
                {
                    // A failed read leaves both blocks empty, so a caller never sees half a state.
                    component.reset();
                    controller.reset();
                    return false;
                }

                return true;
            }
        }

        // A PCHK chunk whose sizes do not fit also lands here, and the search goes on with the
        // next chunk.
        p += 8 + (juce::int64) size + (size & 1);
    }

    return false;
}

juce::MemoryBlock makeHostedVst3State (const juce::MemoryBlock& component, const juce::MemoryBlock& controller)
{
    // The component and controller states go in base64 as child elements of one XML element; the
    // controller element is left out when there is no controller state.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    if (! controller.isEmpty())
        state.createNewChildElement ("IEditController")->addTextElement (controller.toBase64Encoding());

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (state, bytes);
    return bytes;
}

bool applyNksPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset)
{
    juce::MemoryBlock component, controller;
    if (! readNksChunks (preset.file, component, controller))
        return false;

    const auto state = makeHostedVst3State (component, controller);
    // setStateInformation takes its size as an int, so a larger image is refused instead of being
    // cut short.
    if (state.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;

    instance.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

std::vector<ParameterListValue> readParameterList (const juce::XmlElement& root)
{
    std::vector<ParameterListValue> values;

    for (int i = 0; i < root.getNumAttributes(); ++i)
    {
        // Attribute names and parameter names and identifiers all pass through makeNameKey, so
        // they compare in one form.
        const auto key = makeNameKey (root.getAttributeName (i));

        if (key.isNotEmpty() && key != "pluginversion" && key != "presetname")
            values.push_back ({ key, root.getAttributeValue (i) });
    }

    return values;
}

bool applyParameterListPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset)
{
    const auto root = readSmallXmlFile (preset.file);
    if (root == nullptr)
        return false;

    struct Keys
    {
        juce::AudioProcessorParameter* parameter;
        juce::String nameKey, idKey;
    };

    std::vector<Keys> keys;
    for (auto* parameter : instance.getParameters())
        if (parameter != nullptr)
            keys.push_back ({ parameter, makeNameKey (parameter->getName (128)), makeNameKey (getParameterId (*parameter)) });

    int set = 0;

    for (const auto& value : readParameterList (*root))
    {
        for (const auto& k : keys)
        {
            // A value matches a parameter by name or identifier; the break leaves it to the first
            // parameter that matches.
            if (k.nameKey != value.key && k.idKey != value.key)
                continue;

            auto x = (float) value.text.getDoubleValue();
            // "0.5" is used as it is; "-6 dB" reads as -6 and "440" as 440, both outside 0 to 1,
            // so the parameter's own text conversion decides them, as it does for a NaN.
            if (! (x >= 0.0f && x <= 1.0f))
                x = k.parameter->getValueForText (value.text);

            if (setPresetValue (*k.parameter, x))
                ++set;

            break;
        }
    }

    // The preset counts as applied when at least one value was set, however many were missing.
    return set > 0;
}

const juce::XmlElement* findPresetElement (const juce::XmlElement& root, int index)
{
    // A root that is itself a Preset answers only index 0.
    if (hasTagNameIgnoringCase (root, "Preset"))
        return index == 0 ? &root : nullptr;

    for (const auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTagNameIgnoringCase (*child, "Preset") && index-- == 0)
            return child;

    return nullptr;
}

bool applyXmlPreset (juce::AudioPluginInstance& instance, const VendorPreset& preset)
{
    const auto root = readSmallXmlFile (preset.file);
    if (root == nullptr)
        return false;

    const auto* element = findPresetElement (*root, preset.index);
    const auto* data = element != nullptr ? findChildIgnoringCase (*element, "PresetData") : nullptr;
    const auto* values = data != nullptr ? findChildIgnoringCase (*data, "Parameters") : nullptr;
    if (values == nullptr)
        return false;

    const auto& parameters = instance.getParameters();
    // At most one token per parameter is taken, so token j always pairs with parameter j.
    const auto tokens = splitPresetTokens (values->getAllSubText(), parameters.size());
    const bool states = values->getStringAttribute ("Type").equalsIgnoreCase ("States");
    int set = 0;

    for (int j = 0; j < tokens.size(); ++j)
    {
        auto* parameter = parameters[j];
        const auto token = tokens[j].trim();

        // An empty token or "*" leaves that parameter as it was.
        if (parameter == nullptr || token.isEmpty() || token == "*")
            continue;

        // With Type "States" a token is a value in thousandths, so "250" sets 0.25; otherwise the
        // token goes through the parameter's text conversion.
        const auto value = states ? (float) (token.getDoubleValue() / 1000.0) : parameter->getValueForText (token);

        if (setPresetValue (*parameter, value))
            ++set;
    }

    return set > 0;
}

bool applyJsonPresetValues (juce::AudioPluginInstance& instance, const VendorPreset& preset)
{
    auto* object = preset.values.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& parameters = instance.getParameters();

    juce::StringArray ids;
    for (auto* parameter : parameters)
        ids.add (parameter != nullptr ? getParameterId (*parameter) : juce::String());

    int set = 0;

    for (const auto& property : object->getProperties())
    {
        const auto key = property.name.toString();
        // An identifier match comes first; a key "3" that names no identifier picks the fourth
        // parameter, and an index out of range, including -1, gives null from the array's checked
        // subscript and is skipped.
        auto position = ids.indexOf (key);

        // A key that names no identifier may be a position; a key that is no whole number is not.
        if (position < 0 && isDecimalIndex (key))
            position = key.getIntValue();

        auto* parameter = parameters[position];
        if (parameter != nullptr && setPresetValue (*parameter, parameter->getValueForText (property.value.toString())))
            ++set;
    }

    return set > 0;
}
