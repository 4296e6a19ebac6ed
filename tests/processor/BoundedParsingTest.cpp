#include "processor/BoundedParsing.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Built as bytes: appending to a juce::String looks for its end each time.
juce::String repeated (const char* piece, int times)
{
    std::string text;

    for (int i = 0; i < times; ++i)
        text += piece;

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Nested elements, depth levels deep, as JUCE writes them.
std::unique_ptr<juce::XmlElement> makeNested (int depth)
{
    auto root = std::make_unique<juce::XmlElement> ("L0");
    auto* current = root.get();

    for (int i = 1; i < depth; ++i)
    {
        current->setAttribute ("value", "<\"quoted\" & 'apostrophed' /> \xc3\xa9\n");
        current->createNewChildElement ("SIBLING")->setAttribute ("x", 1);
        current = current->createNewChildElement ("L" + juce::String (i));
    }

    current->addTextElement ("text with <, > and & in it");
    return root;
}

struct XmlCase
{
    const char* text;
    int nesting;
};
} // namespace

TEST (BoundedParsing, XmlNestingIsCountedOnPlainXmlAndAnythingElseIsRefused)
{
    const XmlCase cases[] = {
        { "<A/>", 1 },
        { "<A></A>", 1 },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a -->\n<A><B><C x='1'/></B></A>", 2 },
        { "<A><B/><B/><B/><B/></A>", 1 },
        { "<A x=\"/>\" y='>'><B/></A>", 1 },
        { "<A x=\"&lt;&AMP;&#60;&#x3C;\">&quot;<!-- <B><B> --></A>", 1 },
        { "<A></A><B><B><B>", 1 },         // the parser stops at the end of the root
        { "<A></whatever-it-says><B><B>", 1 },
        { "<A><B><C><D></D></C></B></A>", 4 },
        { "<A>&#1114111;&#x10FFFF;&#x0041;</A>", 1 },
        { "<A>&#1114112;&#2097151;&#x3FFFFF;</A>", 1 },
        { "<A>&#00000101;&#000000000065;&#x00000041;</A>", 1 }, // leading zeros, as many as JUCE reads
        { "<A\vx='1'\fy='2'\v/>", 1 },
        // Not the XML that JUCE writes: no count is trusted.
        { "", -1 },
        { "text", -1 },
        { "<!DOCTYPE A [<!ENTITY e \"&e;\">]><A>&e;</A>", -1 },
        { "<A><![CDATA[<B>]]></A>", -1 },
        { "<A>&e;</A>", -1 },
        { "<A>&#x123456789;</A>", -1 },
        { "<A>&#1234567890123;</A>", -1 },
        { "<A x=\"&#x\"><B></B></A>", -1 }, // the parser's entity reader would eat the quote
        { "<A>&#0;</A>", -1 },
        { "<A>&#4194304;</A>", -1 }, // would not read back as the one character it names
        { "<A>&#0000000000065;</A>", -1 },
        { "<A>&#x000000041;</A>", -1 },
        { "<A x=\"<B>\"/>", -1 },
        { "<A x=1>", -1 },
        { "<A \"x\"><B><B>", -1 },
        { "< A><B>", -1 },
        { "<A/ >", -1 },
        { "<A><B>", -1 },
        { "<A x=\"unterminated><B><B>", -1 },
        { "<A><!-- unterminated <B>", -1 },
        { "<A\xc3\xa9><B>", -1 },
        { "<A><?pi?>text</A>", -1 }, // the parser would loop for good
        { "<A>\xf0\xf0</A>", -1 },    // no valid UTF-8
    };

    for (const auto& c : cases)
        EXPECT_EQ (measureXmlNesting (juce::String::fromUTF8 (c.text), 64), c.nesting) << c.text;
}

TEST (BoundedParsing, CDataIsTakenOnlyWhereAllowed)
{
    const XmlCase cases[] = {
        { "<A><![CDATA[ <B><B> &e; <?pi?> ]]>text<B/></A>", 1 },
        { "<A><![CDATA[]]><B><C/></B></A>", 2 },
        { "<A><![CDATA[ <B> </A>", -1 },
        { "<![CDATA[x]]><A/>", -1 }, // only inside an element
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (measureXmlNesting (c.text, 64, CData::allowed), c.nesting) << c.text;
        EXPECT_EQ (measureXmlNesting (c.text, 64), -1) << c.text;
    }

    const auto parsed = parseXmlWithinDepth ("<A><![CDATA[<B>]]></A>", 64, CData::allowed);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getAllSubText(), "<B>");
}

TEST (BoundedParsing, CharactersAboveUnicodeThatJuceWritesReadBackTheSame)
{
    // JUCE's decoder gives values past U+10FFFF for malformed sequences that a juce::String keeps
    // (here F6 B1 B2 B3, F8 88 80 80, F4 90 80 80, F7 BF BF BF and FF BF BF BF); its writer turns
    // them into character references.
    for (const juce::juce_wchar c : { 0x1b1cb3, 0x208000, 0x110000, 0x1fffff, 0x3fffff })
    {
        const auto value = "a" + juce::String::charToString (c) + "b";
        juce::XmlElement element ("A");
        element.setAttribute ("x", value);
        element.addTextElement (value);
        const auto text = element.toString();
        ASSERT_TRUE (text.contains ("&#" + juce::String ((int) c) + ";")) << text;

        const auto parsed = parseXmlWithinDepth (text);
        ASSERT_NE (parsed, nullptr) << text;
        EXPECT_EQ (std::string (parsed->getStringAttribute ("x").toRawUTF8()), value.toStdString()) << text;
        EXPECT_EQ (std::string (parsed->getAllSubText().toRawUTF8()), value.toStdString()) << text;
    }
}

TEST (BoundedParsing, XmlThatJuceWritesIsMeasuredAtItsRealDepth)
{
    for (const int depth : { 1, 3, 64, 65 })
    {
        const auto xml = makeNested (depth);

        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
        {
            const auto text = xml->toString (format);
            EXPECT_EQ (measureXmlNesting (text, 100), depth);

            const auto parsed = parseXmlWithinDepth (text, 64);
            EXPECT_EQ (parsed != nullptr, depth <= 64) << depth;

            if (parsed != nullptr)
            {
                EXPECT_TRUE (parsed->isEquivalentTo (xml.get(), false));
            }
        }
    }
}

TEST (BoundedParsing, DeepDocumentsAreRefusedWithoutRecursion)
{
    // Deep enough to overflow the stack in JUCE's recursive parsers.
    const auto deepXml = repeated ("<A>", 200000) + repeated ("</A>", 200000);
    EXPECT_EQ (measureXmlNesting (deepXml, 64), 65);
    EXPECT_EQ (parseXmlWithinDepth (deepXml, 64), nullptr);

    const auto deepJson = repeated ("[", 50000) + repeated ("]", 50000);
    EXPECT_EQ (measureJsonNesting (deepJson, 6), 7);
    EXPECT_TRUE (parseJsonWithinDepth (deepJson, 6).isVoid());
}

TEST (BoundedParsing, JsonNestingSkipsStringsAndRefusesOverlongNumbers)
{
    struct Case
    {
        const char* text;
        int nesting;
    } cases[] = {
        { "{}", 1 },
        { "{\"cmds\":[{\"type\":\"roll\"}],\"slot\":{\"x\":1},\"content\":null}", 3 },
        { "{\"a\":\"[[[[{{{{\"}", 1 },
        { "{\"a\":\"\\\"[[[\",'b':'\\'{{{'}", 1 },
        { "[]]]]][[]", 2 },
        { "[[[[", 4 },
        { "{\"n\":123456789012345678}", 1 },
        { "{\"n\":1.5e123456789}", 1 },
        { "{\"n\":\"12345678901234567890123\"}", 1 },
        // Any number of digits after the point, as JavaScript and Python write them.
        { "{\"n\":0.00012345678901234567,\"m\":-123456789012345678.123456789012345678901234e-5}", 1 },
        // Digits the parser's integer arithmetic cannot hold.
        { "{\"n\":1234567890123456789}", -1 },
        { "{\"n\":1.5e1234567890}", -1 },
        { "{\"n\":0.123456789012345678901e1234567890}", -1 },
        { "{\"n\":-1E+99999999999}", -1 },
        // A minus the parser would read a quoted run of digits after.
        { "{\"n\":-\"12345678901234567890123\"}", -1 },
        { "{\"n\":- \"1\"}", -1 },
        { "{\"n\":-x}", -1 },
        { "{\"n\":- 5,\"m\":1e-5,\"k\":-0.5}", 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (measureJsonNesting (c.text, 64), c.nesting) << c.text;
}

TEST (BoundedParsing, NumbersFromOutsideText)
{
    struct IntCase
    {
        const char* text;
        int value;
        juce::int64 largeValue;
    } ints[] = {
        { "12", 12, 12 },
        { "  -7x", -7, -7 },
        { "-2147483648", std::numeric_limits<int>::min(), -2147483648LL },
        { "4294967297", 1, 4294967297LL },
        { "-9223372036854775808", 0, std::numeric_limits<juce::int64>::min() },
        { "abc", 0, 0 },
    };

    for (const auto& c : ints)
    {
        EXPECT_EQ (readWrappedInt (c.text), c.value) << c.text;
        EXPECT_EQ (readWrappedInt64 (c.text), c.largeValue) << c.text;
    }

    struct FloatCase
    {
        const char* text;
        std::optional<float> value;
    } floats[] = {
        { "250.5", 250.5f },
        { "-3e2", -300.0f },
        { "abc", 0.0f },
        { "nan", std::nullopt },
        { "-inf", std::nullopt },
        { "1e999", std::nullopt },
        { "1e300", std::nullopt },
        { "1e1234567890", std::nullopt },
    };

    for (const auto& c : floats)
        EXPECT_EQ (readFiniteFloat (c.text), c.value) << c.text;
}

TEST (BoundedParsing, TextWithBrokenSequencesIsRefusedOrMadeValid)
{
    // juce::String keeps these bytes; JUCE's character stepping skips past the end of the last one.
    const char xml[] = "<V></V><A>\xe0\xe0\xe0\xf0";
    const char json[] = "{\"a\":\"\\\xf0";
    const auto brokenXml = juce::String::fromUTF8 (xml, (int) sizeof (xml) - 1);
    const auto brokenJson = juce::String::fromUTF8 (json, (int) sizeof (json) - 1);

    EXPECT_FALSE (isValidUtf8 (brokenXml));
    EXPECT_EQ (measureXmlNesting (brokenXml, 64), -1);
    EXPECT_EQ (parseXmlWithinDepth (brokenXml), nullptr);
    EXPECT_EQ (measureJsonNesting (brokenJson, 64), -1);

    const auto repaired = makeValidText (brokenXml);
    EXPECT_TRUE (isValidUtf8 (repaired));
    EXPECT_EQ (repaired, juce::String::fromUTF8 ("<V></V><A>\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
    const auto valid = juce::String::fromUTF8 ("plain \xc3\xa9");
    EXPECT_EQ (makeValidText (valid), valid);
}
