// Applying makers' presets: the NKS reader on hand-made RIFF files, the state document JUCE's VST3
// hosting reads, parameter-list, XML and JSON presets on our fixtures and on in-process plug-ins,
// and the order of attempts with the restores between them.

#include "InProcessPlugin.h"
#include "VendorPresetTestSupport.h"
#include "roll/VendorPresetApplication.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
using namespace vantrel::test;

// Copies the characters of text without their terminating zero, so "ctl" gives a block of 3 bytes,
// and the sizes in the cases below count characters only.
juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

// Bytes that a PCHK chunk's data holds before the component state; the sizes test adds this to the
// two state sizes to get the chunk's declared data size.
constexpr juce::uint64 pchkHeaderBytes = 20;

// Every file these tests write or look for lies in one presets folder under the test home; cases
// that reuse a name write over the previous file.
juce::File scratch (const juce::String& name)
{
    return getTestHome().getChildFile ("presets").getChildFile (name);
}

// Builds a preset whose name is the file name without its extension; index picks an element in a
// bank file, and values carries parsed JSON for the JSON kind.
VendorPreset presetOf (VendorPresetKind kind, const juce::File& file, int index = 0, juce::var values = {})
{
    return { kind, file, file.getFileNameWithoutExtension(), index, values };
}

// Yields -1 for a parameter that is not found, after recording the failure, so the caller's
// EXPECT_NEAR fails too instead of dereferencing null.
float valueOf (juce::AudioProcessor& instance, const juce::String& parameter)
{
    auto* p = findParameter (instance, parameter);
    EXPECT_NE (p, nullptr) << parameter;
    return p != nullptr ? p->getValue() : -1.0f;
}

// An in-process plug-in with four parameters A to D (IDs p0 to p3), all at 0.1.
struct FourParameters : InProcessPlugin
{
    FourParameters()
    {
        for (const auto* name : { "A", "B", "C", "D" })
            add (name).value = 0.1f;
    }

    // Casts without a check, so it is valid only for indexes of parameters this plugin added
    // itself; it gives a test write access to fields such as id and throwOnSet.
    InProcessParameter& parameter (int index) { return *static_cast<InProcessParameter*> (getParameters()[index]); }

    // Reads every parameter's value in order, including any added after construction, so a fifth
    // parameter shows up as a fifth entry.
    std::vector<float> values()
    {
        std::vector<float> v;
        for (auto* p : getParameters())
            v.push_back (p->getValue());
        return v;
    }
};

TEST (NksChunks, ReadFromHandMadeRiffFiles)
{
    // "COMPONENT" is 9 bytes and "ctl" is 3; the declared sizes in the cases are measured against
    // these.
    const auto component = bytesOf ("COMPONENT");
    const auto controller = bytesOf ("ctl");
    const auto pchk = makeChunk ("PCHK", makePchkData (component, controller));
    // A 3-byte chunk, so its data needs a pad byte to keep the next chunk at an even offset.
    const auto odd = makeChunk ("NISI", bytesOf ("odd"));
    constexpr auto maxLength = std::numeric_limits<juce::uint64>::max();

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        bool found;
        juce::MemoryBlock component, controller;
    };
    // Each case says whether a PCHK is found and which states are then read. The sizes passed to
    // makePchkData after the two states are declared lengths that disagree with the bytes. With C
    // = 10 and K = 3, the 13 declared bytes exceed the 12 present. With C = 9 and K = maxLength -
    // 7, the sum is 2^64 + 1, which wraps to 1 in 64 bits and must still be rejected.
    const Case cases[] = {
        { "a good PCHK after an odd-size chunk and its pad byte", makeRiff ({ odd, pchk }), true, component, controller },
        { "an odd-size chunk without its pad byte", makeRiff ({ makeChunk ("NISI", bytesOf ("odd"), false), pchk }), false, {}, {} },
        { "no controller state", makeRiff ({ makeChunk ("PCHK", makePchkData (component, {})) }), true, component, {} },
        { "a chunk whose size runs past the end",
          makeRiff ({ makeChunk ("PCHK", makePchkData (component, controller), true, 40) }), false, {}, {} },
        { "a chunk of 4 GiB", makeRiff ({ makeChunk ("NISI", bytesOf ("meta!!"), true, 0xffffffffu), pchk }), false, {}, {} },
        { "C + K too large", makeRiff ({ makeChunk ("PCHK", makePchkData (component, controller, 10, 3)) }), false, {}, {} },
        { "C + K wrapping round", makeRiff ({ makeChunk ("PCHK", makePchkData (component, controller, maxLength, 2)) }),
          false, {}, {} },
        { "K wrapping round", makeRiff ({ makeChunk ("PCHK", makePchkData (component, controller, 9, maxLength - 7)) }),
          false, {}, {} },
        { "C = 0, then a good PCHK",
          makeRiff ({ makeChunk ("PCHK", makePchkData ({}, controller)), pchk }), true, component, controller },
        { "only C = 0", makeRiff ({ makeChunk ("PCHK", makePchkData ({}, controller)), odd }), false, {}, {} },
        { "a PCHK under 20 bytes, then a good one", makeRiff ({ makeChunk ("PCHK", bytesOf ("short")), pchk }), true,
          component, controller },
        { "not RIFF", makeRiff ({ pchk }, "RIFX"), false, {}, {} },
        { "under 32 bytes", makeRiff ({ makeChunk ("PCHK", bytesOf ("1234567")) }), false, {}, {} },
        { "no room left for a chunk header",
          makeRiff ({ makeChunk ("NISI", bytesOf ("twenty-one characters")), bytesOf ("PCH") }), false, {}, {} },
    };

    for (const auto& c : cases)
    {
        // Each case overwrites the same scratch file, so only the current case's bytes are read.
        const auto file = writeFile (scratch ("riff.nksf"), c.file);
        // Both outputs start as "old": the empty blocks expected on failure show the reader clears
        // them, and the states expected on success show it replaces them.
        juce::MemoryBlock readComponent ("old", 3), readController ("old", 3);

        EXPECT_EQ (readNksChunks (file, readComponent, readController), c.found) << c.what;
        EXPECT_EQ (readComponent, c.component) << c.what;
        EXPECT_EQ (readController, c.controller) << c.what;
    }

    juce::MemoryBlock a, b;
    // A file that does not exist is simply reported as not found.
    EXPECT_FALSE (readNksChunks (scratch ("missing.nksf"), a, b));

    // The same reader over bytes in memory.
    const auto good = makeNksFile (component, controller);
    // With false the stream keeps no copy and reads good's bytes in place, so good must outlive
    // in.
    juce::MemoryInputStream in (good, false);
    EXPECT_TRUE (readNksChunks (in, a, b));
    EXPECT_EQ (a, component);
}

// A file of the given length whose first bytes are head; what lies past them is never served, only
// counted when asked for.
class LargeFileStream : public juce::InputStream
{
public:
    // Only head holds real bytes; totalLength can be far larger, so the reader sees the file size
    // that a large state would need.
    LargeFileStream (juce::MemoryBlock headBytes, juce::int64 totalLength)
        : head (std::move (headBytes)), length (totalLength)
    {
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    // Accepts any position, even one past head, so a reader may seek over data that is never
    // there.
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    // Copies whatever part of the request falls inside head and counts the rest. With a 100-byte
    // head at position 90, a 20-byte read copies 10 bytes, adds 10 to askedPastHead and returns
    // 10. Once position is at or past head's end, left is zero or negative and nothing is copied.
    int read (void* destination, int bytes) override
    {
        const auto left = (juce::int64) head.getSize() - position;
        const auto inHead = (int) juce::jlimit ((juce::int64) 0, (juce::int64) bytes, left);
        if (inHead > 0)
            std::memcpy (destination, head.begin() + position, (size_t) inHead);

        position += inHead;
        askedPastHead += bytes - inHead;
        return inHead;
    }

    juce::MemoryBlock head;
    // askedPastHead stays 0 only if no read ever reached past head.
    juce::int64 length, position = 0, askedPastHead = 0;
};

TEST (NksChunks, StatesTooLargeForTheStateDocumentAreNotRead)
{
    // Each pair exceeds maxNksStateBytes by one in total: the component alone does in the first,
    // and in the second (max - 10) + 11 = max + 1 is spread over both states.
    const std::pair<juce::uint64, juce::uint64> sizes[] = { { maxNksStateBytes + 1, 0 },
                                                            { maxNksStateBytes - 10, 11 } };

    for (const auto& [componentSize, controllerSize] : sizes)
    {
        // The PCHK data size declared in the chunk header: its 20 header bytes plus both states.
        const auto dataSize = pchkHeaderBytes + componentSize + controllerSize;
        // The chunk is written unpadded and declares dataSize, but holds only what makePchkData
        // wrote with empty states; the rest exists only in the stream's reported length.
        const auto head = makeRiff ({ makeChunk ("PCHK", makePchkData ({}, {}, componentSize, controllerSize), false,
                                                 (juce::uint32) dataSize) });
        // Reports the length the file would have with every declared byte present: head less the
        // 20 header bytes it already holds, plus dataSize, plus a pad byte when dataSize is odd.
        LargeFileStream in (head, (juce::int64) (head.getSize() - pchkHeaderBytes + dataSize + (dataSize & 1)));

        juce::MemoryBlock component, controller;
        // Rejection has to come from the declared sizes alone: an askedPastHead of 0 shows that no
        // state byte was ever requested.
        EXPECT_FALSE (readNksChunks (in, component, controller)) << componentSize;
        EXPECT_EQ (in.askedPastHead, 0) << componentSize;
        EXPECT_TRUE (component.isEmpty() && controller.isEmpty());
    }
}

TEST (NksPreset, TheStateDocumentOfJucesVst3Hosting)
{
    // What JUCE's hosting writes for our fixture, rebuilt from its states, is the same bytes. (JUCE's
    // plug-ins keep no controller state of their own.)
    auto instance = createInstance (describeFixture ("Test Gain"));
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock written;
    instance->getStateInformation (written);
    // JUCE's hosted VST3 state is an XML document stored in binary form, whose IComponent and
    // IEditController children carry base64 states.
    const auto document = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    ASSERT_NE (document, nullptr);
    ASSERT_TRUE (document->hasTagName ("VST3PluginState"));

    juce::MemoryBlock component, controller;
    ASSERT_TRUE (component.fromBase64Encoding (document->getChildElementAllSubText ("IComponent", {})));
    // The controller element is read only when present, so an absent one leaves controller empty
    // and the rebuilt bytes must match without it.
    if (document->getChildByName ("IEditController") != nullptr)
    {
        ASSERT_TRUE (controller.fromBase64Encoding (document->getChildElementAllSubText ("IEditController", {})));
    }
    // Byte equality with what the hosting wrote shows that makeHostedVst3State builds the document
    // the hosting reads back.
    EXPECT_EQ (makeHostedVst3State (component, controller), written);

    // The controller's element only when there is a controller state.
    const auto states = [] (const juce::MemoryBlock& bytes)
    {
        // Decodes every child of the document back to text, prefixed by its tag, so the expected
        // lists show which elements exist and what each one carries.
        juce::StringArray found;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize()))
            for (auto* child : xml->getChildIterator())
            {
                juce::MemoryBlock decoded;
                decoded.fromBase64Encoding (child->getAllSubText());
                found.add (child->getTagName() + "=" + decoded.toString());
            }
        return found;
    };
    // An empty controller state leaves out the IEditController element entirely.
    EXPECT_EQ (states (makeHostedVst3State (bytesOf ("comp"), {})), juce::StringArray ({ "IComponent=comp" }));
    EXPECT_EQ (states (makeHostedVst3State (bytesOf ("comp"), bytesOf ("ctl"))),
               juce::StringArray ({ "IComponent=comp", "IEditController=ctl" }));
}

TEST (NksPreset, ChangesTheFixturesComponentState)
{
    const auto description = describeFixture ("Test Gain");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);
    // A snapshot taken before any preset, so the test can show that applying one changed the
    // captured state and not only a parameter value.
    const auto reference = captureStateSnapshot (*instance);

    // A component state with gain at 0.25, wrapped as an NKS file; applying it reports success and
    // the Gain parameter follows.
    const auto quiet = writeFile (scratch ("Quiet.nksf"), makeNksFile (makeFixtureState ({ { "gain", 0.25 } })));
    EXPECT_TRUE (applyNksPreset (*instance, presetOf (VendorPresetKind::nksPreset, quiet)));
    EXPECT_NEAR (valueOf (*instance, "Gain"), 0.25f, 1.0e-4f);
    EXPECT_TRUE (reference.differsFrom (captureStateSnapshot (*instance)));

    // A controller state travels along; this effect's controller has none of its own to take.
    const auto loud = writeFile (scratch ("Loud.nksf"),
                                 makeNksFile (makeFixtureState ({ { "gain", 0.9 } }), bytesOf ("controller state")));
    // The controller bytes travel in the file; applying still succeeds, and Gain follows the
    // component state to 0.9.
    EXPECT_TRUE (applyNksPreset (*instance, presetOf (VendorPresetKind::nksPreset, loud)));
    EXPECT_NEAR (valueOf (*instance, "Gain"), 0.9f, 1.0e-4f);

    // RIFF text with nothing valid after it: applying fails, and Gain keeps the 0.9 from the
    // previous preset.
    const auto broken = writeFile (scratch ("Broken.nksf"), juce::String ("RIFF but nothing after it at all"));
    EXPECT_FALSE (applyNksPreset (*instance, presetOf (VendorPresetKind::nksPreset, broken)));
    EXPECT_NEAR (valueOf (*instance, "Gain"), 0.9f, 1.0e-4f);
}

TEST (ParameterListPreset, ByNameOrIdValueOrText)
{
    auto instance = createInstance (describeFixture ("Test Controls"));
    ASSERT_NE (instance, nullptr);

    // Output runs from -24 to 24 dB: 12 goes through its own text conversion. Feedback's 1.5 does
    // too, and the fixture's range keeps it at the top.
    const auto file = writeFile (scratch ("Shouty.vpreset"),
                                 juce::String ("<TestControls pluginVersion=\"1.2\" presetName=\"Shouty\" Drive=\"0.25\" "
                                               "Output=\"12\" Dry_Wet=\"0.4\" Feedback=\"1.5\" Unknown=\"0.9\"/>"));
    // Output at 12 becomes 0.75 through its text conversion: (12 + 24) / 48 on a range from -24 to
    // 24 dB. Dry_Wet reaches the parameter named Dry/Wet, and Unknown matches nothing without
    // making the apply fail.
    EXPECT_TRUE (applyParameterListPreset (*instance, presetOf (VendorPresetKind::parameterListPreset, file)));
    EXPECT_NEAR (valueOf (*instance, "Drive"), 0.25f, 1.0e-4f);
    EXPECT_NEAR (valueOf (*instance, "Output"), 0.75f, 1.0e-4f);
    EXPECT_NEAR (valueOf (*instance, "Dry/Wet"), 0.4f, 1.0e-4f);
    EXPECT_NEAR (valueOf (*instance, "Feedback"), 1.0f, 1.0e-4f);

    // By identifier; the version and name attributes are never parameters, whatever they match.
    FourParameters plugin;
    // A fifth parameter whose name matches the pluginVersion attribute once case is ignored; its
    // 0.1 must stay untouched.
    plugin.add ("PluginVersion").value = 0.1f;
    const auto byId = writeFile (scratch ("ById.vpreset"),
                                 juce::String ("<V pluginVersion=\"0.9\" P2=\"0.7\" b=\"0.6\" p2=\"0.3\"/>"));
    EXPECT_TRUE (applyParameterListPreset (plugin, presetOf (VendorPresetKind::parameterListPreset, byId)));
    // P2 and p2 both reach ID p2, and the later 0.3 wins over 0.7. b matches parameter B by name.
    // A, D and PluginVersion stay at 0.1.
    EXPECT_EQ (plugin.values(), (std::vector<float> { 0.1f, 0.6f, 0.3f, 0.1f, 0.1f }));

    // None has only an unknown attribute and the name attribute, so nothing applies; Bad is
    // unfinished XML. Both report false.
    for (const auto& [name, text] : { std::pair ("None.vpreset", "<V Other=\"0.5\" presetName=\"x\"/>"),
                                      std::pair ("Bad.vpreset", "<V a=\"1\"") })
        EXPECT_FALSE (applyParameterListPreset (
            plugin, presetOf (VendorPresetKind::parameterListPreset, writeFile (scratch (name), juce::String (text)))))
            << name;
    // A missing file reports false.
    EXPECT_FALSE (applyParameterListPreset (plugin, presetOf (VendorPresetKind::parameterListPreset, scratch ("gone"))));
}

TEST (ParameterListPreset, ReadsTheRootsAttributesInOrder)
{
    // Keys come out lowercased with underscores dropped. The version and name attributes are
    // skipped, Preset-Name included, and so is "_", which has nothing left once underscores go.
    // That leaves two entries in attribute order.
    const auto root = juce::parseXML ("<V PluginVersion=\"1\" Preset-Name=\"x\" Mix=\"0.5\" _=\"1\" decay_Time=\"250\"/>");
    ASSERT_NE (root, nullptr);
    const auto values = readParameterList (*root);
    ASSERT_EQ (values.size(), 2u);
    EXPECT_EQ (values[0].key, "mix");
    EXPECT_EQ (values[0].text, "0.5");
    EXPECT_EQ (values[1].key, "decaytime");
    EXPECT_EQ (values[1].text, "250");
}

TEST (XmlPreset, ByPositionWithTextOrStates)
{
    struct Case
    {
        const char* what;
        const char* type;
        const char* text;
        std::vector<float> expected;
    };
    // Values map to parameters by position. Two blanks in a row make an empty token that skips B,
    // a star skips A, and tabs and CR LF also separate tokens. States divide by 1000 and clamp:
    // 500 gives 0.5, 1500 gives 1.0 and -20 gives 0. Tokens past the fourth parameter are dropped.
    const Case cases[] = {
        { "two blanks leave a parameter alone", "RealWorld", "0.5  0.25", { 0.5f, 0.1f, 0.25f, 0.1f } },
        { "a star leaves it alone", "RealWorld", "*\t0.3\r\n0.4", { 0.1f, 0.3f, 0.4f, 0.1f } },
        { "states in thousandths", "States", "500 1500 -20", { 0.5f, 1.0f, 0.0f, 0.1f } },
        { "extra tokens are ignored", "RealWorld", "0.2 0.3 0.4 0.5 0.6 0.7", { 0.2f, 0.3f, 0.4f, 0.5f } },
        { "values clamped", "RealWorld", "7 -3", { 1.0f, 0.0f, 0.1f, 0.1f } },
    };

    for (const auto& c : cases)
    {
        FourParameters plugin;
        const auto file = writeFile (scratch ("Case.xps"),
                                     juce::String ("<Preset><PresetData><Parameters Type=\"") + c.type + "\">" + c.text
                                         + "</Parameters></PresetData></Preset>");
        // Each case starts a fresh plugin with every parameter at 0.1, so the expected list shows
        // exactly which positions the tokens touched.
        EXPECT_TRUE (applyXmlPreset (plugin, presetOf (VendorPresetKind::xmlPreset, file))) << c.what;
        EXPECT_EQ (plugin.values(), c.expected) << c.what;
    }

    // The index picks the Preset element; a missing element, PresetData or Parameters applies nothing.
    const auto bank = writeFile (scratch ("Bank.xps"),
                                 juce::String ("<Bank><Preset><PresetData><Parameters>0.2</Parameters></PresetData></Preset>"
                                               "<Other/><PRESET><presetdata><parameters>0.8</parameters></presetdata></PRESET>"
                                               "<Preset><PresetData/></Preset><Preset/><Preset><PresetData>"
                                               "<Parameters> </Parameters></PresetData></Preset></Bank>"));
    FourParameters plugin;
    // Index 1 is the upper-case PRESET, so element names match ignoring case, and Other is not
    // counted.
    EXPECT_TRUE (applyXmlPreset (plugin, presetOf (VendorPresetKind::xmlPreset, bank, 1)));
    EXPECT_FLOAT_EQ (plugin.values()[0], 0.8f);
    // Index 2 has no Parameters, index 3 has no PresetData, index 4's Parameters holds only a
    // blank, 5 is past the last Preset, and -1 is never valid.
    for (int index : { 2, 3, 4, 5, -1 })
        EXPECT_FALSE (applyXmlPreset (plugin, presetOf (VendorPresetKind::xmlPreset, bank, index))) << index;

    // On a hosted effect the tokens go through each parameter's own text conversion.
    auto instance = createInstance (describeFixture ("Test Controls"));
    ASSERT_NE (instance, nullptr);
    const auto hosted = writeFile (scratch ("Hosted.xps"),
                                   juce::String ("<Preset><PresetData><Parameters>12 0.5</Parameters></PresetData></Preset>"));
    // The first token goes to Output and the second to Drive, in the fixture's parameter order.
    EXPECT_TRUE (applyXmlPreset (*instance, presetOf (VendorPresetKind::xmlPreset, hosted)));
    EXPECT_NEAR (valueOf (*instance, "Output"), 0.75f, 1.0e-4f);
    EXPECT_NEAR (valueOf (*instance, "Drive"), 0.5f, 1.0e-4f);
}

TEST (XmlPreset, FindsThePresetElementAsTheFindersNumberIt)
{
    // A root that is itself a Preset counts as index 0.
    const auto single = juce::parseXML ("<Preset/>");
    EXPECT_EQ (findPresetElement (*single, 0), single.get());
    EXPECT_EQ (findPresetElement (*single, 1), nullptr);

    // Presets are counted in document order without descending into a Preset, so the one nested in
    // a='1' never gets an index and index 2 finds nothing.
    const auto bank = juce::parseXML ("<Bank><Preset a='0'/><Other/><Preset a='1'><Preset a='x'/></Preset></Bank>");
    EXPECT_EQ (findPresetElement (*bank, 0)->getStringAttribute ("a"), "0");
    EXPECT_EQ (findPresetElement (*bank, 1)->getStringAttribute ("a"), "1");
    EXPECT_EQ (findPresetElement (*bank, 2), nullptr);
}

TEST (JsonPreset, ByIdentifierThenPosition)
{
    struct Case
    {
        const char* what;
        const char* values;
        std::vector<float> expected;
        bool applied;
    };
    // Parameter A's identifier is "3".
    const Case cases[] = {
        { "an identifier that is a number", R"({ "3": "0.9" })", { 0.9f, 0.1f, 0.1f, 0.1f }, true },
        { "a position", R"({ "2": "0.8" })", { 0.1f, 0.1f, 0.8f, 0.1f }, true },
        { "an identifier, a number as text", R"({ "p1": 0.25, "p3": "2" })", { 0.1f, 0.25f, 0.1f, 1.0f }, true },
        { "past the last position", R"({ "99": "0.5" })", { 0.1f, 0.1f, 0.1f, 0.1f }, false },
        { "neither identifier nor number", R"({ "abc": "0.5", "1x": "0.5" })", { 0.1f, 0.1f, 0.1f, 0.1f }, false },
    };

    // Keys match an identifier first and otherwise a zero-based position: "3" is A's identifier,
    // not position 3, and "2" is position 2, which is C. Values may be numbers or text, and "2"
    // clamps to 1.0. A key past the last position, or one that is neither an identifier nor a
    // whole number, applies nothing and reports false.
    for (const auto& c : cases)
    {
        FourParameters plugin;
        // Set before applying, so that the key "3" can match by identifier.
        plugin.parameter (0).id = "3";
        // No file: the JSON values travel in the preset itself.
        const auto preset = presetOf (VendorPresetKind::jsonPreset, {}, 0, juce::JSON::parse (c.values));
        EXPECT_EQ (applyJsonPresetValues (plugin, preset), c.applied) << c.what;
        EXPECT_EQ (plugin.values(), c.expected) << c.what;
    }

    FourParameters plugin;
    // Values that are not an object apply nothing.
    EXPECT_FALSE (applyJsonPresetValues (plugin, presetOf (VendorPresetKind::jsonPreset, {}, 0, juce::var (3))));

    // A hosted effect by its parameters' own identifiers and text conversion.
    auto instance = createInstance (describeFixture ("Test Controls"));
    ASSERT_NE (instance, nullptr);
    auto* output = findParameter (*instance, "Output");
    const auto id = dynamic_cast<juce::HostedAudioProcessorParameter*> (output)->getParameterID();
    // The var built from this object holds a reference count on it, so the raw new needs no
    // delete.
    auto* values = new juce::DynamicObject();
    values->setProperty (id, "-12");
    // "-12" goes through Output's text conversion: (-12 + 24) / 48 = 0.25.
    EXPECT_TRUE (applyJsonPresetValues (*instance, presetOf (VendorPresetKind::jsonPreset, {}, 0, juce::var (values))));
    EXPECT_NEAR (output->getValue(), 0.25f, 1.0e-4f);
}

// Three presets of a Valhalla effect on disk, all for the in-process plug-in of four parameters.
struct ValhallaPresets
{
    // Writes each entry as a .vpreset file into the maker's folder under the test user's
    // application data, in a subfolder named after the effect.
    ValhallaPresets (std::initializer_list<std::pair<const char*, const char*>> files)
    {
        for (const auto& [name, text] : files)
            writeFile (vendor.folders.userApplicationData.getChildFile ("Valhalla DSP, LLC/ValhallaTest")
                           .getChildFile (juce::String (name) + ".vpreset"),
                       juce::String (text));
    }

    TestVendorFolders vendor;
    juce::PluginDescription description = describeAs ({}, "Valhalla DSP, LLC");

    // A copy of the maker's description, named after the preset subfolder, with path as its file,
    // so each test can give its own path.
    juce::PluginDescription describe (const juce::String& path)
    {
        auto d = description;
        d.name = "ValhallaTest";
        d.fileOrIdentifier = path;
        return d;
    }
};

TEST (VendorPresetChoice, FirstRealChangeWinsAfterARestoreBeforeEveryTry)
{
    ValhallaPresets presets ({ { "Same", "<V P0=\"0.1\"/>" }, { "Nothing", "<V Unknown=\"0.5\"/>" },
                               { "Change", "<V P0=\"0.9\"/>" } });
    std::set<int> indexes;

    // 48 runs with seeds spread far apart, so that across them "Change" lands at each of the three
    // positions.
    for (int run = 0; run < 48; ++run)
    {
        FourParameters plugin;
        const auto reference = captureStateSnapshot (plugin);
        // Seeds spread over the range: the first draws of small seeds are all near 0.
        juce::Random random (run * 1000003 + 12345);

        // The reference taken before anything changed is what each restore brings back.
        const auto choice = applyVendorPreset (plugin, presets.describe ("/p/one.vst3"), reference, random);

        EXPECT_TRUE (choice.chosen);
        EXPECT_EQ (choice.presetName, "Change");
        EXPECT_EQ (choice.via, "vendor preset");
        EXPECT_EQ (choice.count, 3);
        // One restore precedes each try and "Change" ends the tries, so the count is its position
        // plus one. "Same" sets P0 to the 0.1 it already has and "Nothing" matches no parameter,
        // so neither counts as a change.
        EXPECT_EQ (plugin.stateRestores, choice.index + 1) << "one restore before each try";
        EXPECT_FLOAT_EQ (plugin.values()[0], 0.9f);
        indexes.insert (choice.index);
    }

    // Every position, the one the finder gave it included: a shuffle that always moves each entry
    // would never try "Change" where it was listed.
    EXPECT_EQ (indexes, (std::set<int> { 0, 1, 2 })) << "the list is shuffled uniformly";
}

TEST (VendorPresetChoice, NothingTakesAndTheReferenceComesBack)
{
    // The second parameter throws: the preset has set the first already when it fails.
    ValhallaPresets presets ({ { "Same", "<V P0=\"0.1\"/>" }, { "Nothing", "<V Unknown=\"0.5\"/>" },
                               { "Throws", "<V P0=\"0.9\" P1=\"0.2\"/>" } });

    for (int seed = 0; seed < 6; ++seed)
    {
        FourParameters plugin;
        // Setting B throws, so "Throws" fails after it has already set A to 0.9.
        plugin.parameter (1).throwOnSet = true;
        const auto reference = captureStateSnapshot (plugin);
        juce::Random random (seed);

        const auto choice = applyVendorPreset (plugin, presets.describe ("/p/two.vst3"), reference, random);

        EXPECT_FALSE (choice.chosen);
        EXPECT_TRUE (choice.presetName.isEmpty() && choice.via.isEmpty());
        // When nothing is chosen, index and count are both 0.
        EXPECT_EQ (choice.index, 0);
        EXPECT_EQ (choice.count, 0);
        EXPECT_EQ (plugin.stateRestores, 4) << "three tries and the restore after the last";
        // The restore after the last try returns A from 0.9 to its reference 0.1.
        EXPECT_EQ (plugin.values(), (std::vector<float> { 0.1f, 0.1f, 0.1f, 0.1f }));
    }

    // An effect without vendor presets: one restore and the empty answer.
    FourParameters plugin;
    juce::Random random (1);
    // A description with no maker folder: no presets are found, the reference is restored once,
    // and count stays 0.
    juce::PluginDescription unknown;
    unknown.name = "Nobody's";
    const auto choice = applyVendorPreset (plugin, unknown, captureStateSnapshot (plugin), random);
    EXPECT_FALSE (choice.chosen);
    EXPECT_EQ (choice.count, 0);
    EXPECT_EQ (plugin.stateRestores, 1);
}
} // namespace
