// Reading makers' files: bounded loads, text decoding, and the documents that JUCE's recursive XML
// and JSON parsers are never given.

#include "TestSupport.h"
#include "roll/MakerFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

// Appends text times times through one stream; zero or a negative count gives an empty string.
juce::String repeat (const juce::String& text, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out.toUTF8();
}

// Opening tags, then as many closing ones: nested (2) is "<a><a></a></a>", exactly depth levels
// deep.
juce::String nested (int depth)
{
    return repeat ("<a>", depth) + repeat ("</a>", depth);
}

// Each case states whether isXmlSafeToParse lets the text through. For every refused text,
// parseMakerXml must also return null, so the gate and the parser agree.
TEST (MakerFiles, XmlTheParserTakesTheWellFormedWay)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool parsed;
    };
    // The nesting cases sit on both sides of maximumMakerFileNesting. Under a self-closed sibling,
    // nested (maximum) inside <r> is one level too deep, so <x/> must not count as closing a
    // level.
    const Case cases[] = {
        { "plain", "<Preset Name=\"A\" Mix='0.5'><Data>1 2 3</Data><Empty/></Preset>", true },
        { "header, comments and instructions", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
                                               "<?pi x?><r><!-- <not> an element --><a/>x<!-- -->y</r>\ntrailing <junk", true },
        { "an instruction inside an element", "<r><?pi x?>text</r>", false }, // JUCE's parser never returns
        { "entities and references", "<r a=\"&amp;&LT;&#65;&#x42;\">&quot;&apos;&gt;&#1114111;</r>", true },
        { "CDATA", "<r><![CDATA[ <a><a><a> ]]></r>", true },
        { "blanks in tags", "<r  a = \"1\"\tb='2'\r\n/>", true },
        { "as deep as allowed", nested (maximumMakerFileNesting), true },
        { "one level deeper", nested (maximumMakerFileNesting + 1), false },
        { "a million levels", repeat ("<a>", 1000000), false },
        { "deep under a self-closed sibling", "<r><x/>" + nested (maximumMakerFileNesting) + "</r>", false },
        { "a DOCTYPE", "<!DOCTYPE r [<!ENTITY a \"&xa;\">]><r>&a;</r>", false },
        { "a DOCTYPE inside", "<r><!DOCTYPE x></r>", false },
        { "an unknown entity", "<r>&nbsp;</r>", false },
        { "an unterminated entity", "<r>&amp</r>", false },
        { "a reference past what reads back as one character", "<r>&#4194304;</r>", false },
        { "a reference with too many digits", "<r>&#x000000041;</r>", false },
        { "a reference to nothing", "<r>&#0;</r>", false },
        { "an element in an attribute", "<r a=\"<b>\"/>", false },
        { "an attribute without quotes", "<r a=1><b></b></r>", false },
        { "a blank after '<'", "< r/>", false },
        { "an unterminated comment", "<r><!-- </r>", false },
        { "unclosed", "<r><a></a>", false },
        { "a close before the root", "</r><r/>", false },
        { "text before the root", "x<r/>", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
    {
        // The case's description names the failing row in the test output.
        EXPECT_EQ (isXmlSafeToParse (c.text), c.parsed) << c.what;
        // Accepted texts are not parsed in the loop; one accepted document is checked in full
        // below.
        if (! c.parsed)
        {
            EXPECT_EQ (parseMakerXml (c.text), nullptr) << c.what;
        }
    }

    // References are decoded in attribute values: &amp; and &#65; become "&A". The children are
    // the element b and the text x, two in all.
    const auto parsed = parseMakerXml ("<r a=\"&amp;&#65;\"><b/>x</r>");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("a"), "&A");
    EXPECT_EQ (parsed->getNumChildElements(), 2);
}

// Only brackets outside strings count toward the depth, and text after the value is scanned all
// the same.
TEST (MakerFiles, JsonNestedNoDeeperThanAllowed)
{
    // Opening brackets, then as many closing ones, to exactly depth levels.
    const auto arrays = [] (int depth) { return repeat ("[", depth) + repeat ("]", depth); };

    struct Case
    {
        const char* what;
        juce::String text;
        bool parsed;
    };
    // In the unterminated string case the brackets sit inside a string that never closes; they are
    // not counted, so the gate accepts it.
    const Case cases[] = {
        { "an object", R"({ "a": [1, 2, { "b": "c" }], "d": 'e' })", true },
        { "as deep as allowed", arrays (maximumMakerFileNesting), true },
        { "one level deeper", arrays (maximumMakerFileNesting + 1), false },
        { "a million levels", repeat ("[", 1000000), false },
        { "brackets in strings", "[\"" + repeat ("[", 1000) + "\", '" + repeat ("{", 1000) + "']", true },
        { "escaped quotes", R"(["\"[[[[", "\\", 1])", true },
        { "after the value", "[1] " + repeat ("[", 1000), false }, // unread by the parser, refused all the same
        { "a number too long for the parser", "[1234567890123456789]", false },
        { "an unterminated string", "[\"" + repeat ("[", 1000), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isJsonSafeToParse (c.text), c.parsed) << c.what;

    // A text refused by the gate comes back as a void var and is never handed to the parser.
    EXPECT_TRUE (parseMakerJson (arrays (maximumMakerFileNesting + 1)).isVoid());
    // An accepted object parses, and its "a" array holds two items.
    EXPECT_EQ (parseMakerJson (R"({ "a": [1, 2] })").getProperty ("a", {}).size(), 2);
}

TEST (MakerFiles, BytesBecomeTextWithoutReadingPastThem)
{
    // A UTF-8 sequence cut short at the end, UTF-16 with a byte-order mark, a UTF-8 mark, and bytes
    // that are not UTF-8 at all.
    const unsigned char cut[] = { '<', 'r', '/', '>', 0xe2, 0x82 };
    // Little-endian UTF-16 after its FF FE mark; each ASCII character is followed by a zero byte.
    const unsigned char utf16[] = { 0xff, 0xfe, '<', 0, 'r', 0, '/', 0, '>', 0 };
    const unsigned char marked[] = { 0xef, 0xbb, 0xbf, '<', 'r', '/', '>' };
    // These bytes are not valid UTF-8; the expected string below shows that they are read as
    // Windows-1252 rather than dropped.
    const unsigned char windows1252[] = { '<', 'r', ' ', 'a', '=', '"', 0xe9, 0x92, 0x96, 0x80, '"', '/', '>' };

    // Only the complete part is checked, because what the cut sequence turns into at the end is
    // left open.
    EXPECT_TRUE (decodeMakerText (cut, sizeof (cut)).startsWith ("<r/>"));
    EXPECT_EQ (decodeMakerText (utf16, sizeof (utf16)), "<r/>");
    EXPECT_EQ (decodeMakerText (marked, sizeof (marked)), "<r/>");
    EXPECT_EQ (decodeMakerText (windows1252, sizeof (windows1252)),
               juce::String::fromUTF8 ("<r a=\"\xc3\xa9\xe2\x80\x99\xe2\x80\x93\xe2\x82\xac\"/>"));
    // A null pointer or a zero length gives an empty string without reading any bytes.
    EXPECT_TRUE (decodeMakerText (nullptr, 4).isEmpty());
    EXPECT_TRUE (decodeMakerText (cut, 0).isEmpty());
}

TEST (MakerFiles, LoadsRegularFilesWithinTheirBound)
{
    const auto folder = getTestHome().getChildFile ("maker-files");
    const auto file = folder.getChildFile ("ten.bin");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    juce::MemoryBlock bytes;
    // A file of exactly the bound loads.
    EXPECT_TRUE (loadMakerFile (file, 10, bytes));
    EXPECT_EQ (bytes.toString(), "0123456789");
    // Ten bytes against a bound of 9 are refused, and the block is left empty rather than holding
    // the earlier ten bytes.
    EXPECT_FALSE (loadMakerFile (file, 9, bytes));
    EXPECT_TRUE (bytes.isEmpty());
    // A directory and a missing path are both refused.
    EXPECT_FALSE (loadMakerFile (folder, 100, bytes));
    EXPECT_FALSE (loadMakerFile (folder.getChildFile ("missing"), 100, bytes));

    const auto empty = folder.getChildFile ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    // A zero-byte file counts as a failure, not as an empty success.
    EXPECT_FALSE (loadMakerFile (empty, 100, bytes));

    // A pipe is never read, so nothing waits for a writer.
    const auto pipe = folder.getChildFile ("pipe.xps");
    // The load must refuse the pipe and return rather than block waiting for a writer.
    ASSERT_TRUE (makeFifo (pipe));
    EXPECT_FALSE (loadMakerFile (pipe, 100, bytes));
}
} // namespace
