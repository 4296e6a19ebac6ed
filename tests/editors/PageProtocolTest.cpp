/*
 * Tests the functions that turn the editor's snapshots into the page's JSON state and poll script,
 * and read the page's answer back into commands. buildStateDocument fixes the key order and names,
 * and buildPollScript embeds that document in a script that applies it and drains the page's
 * command queue. readPageAnswer clamps numbers into range and refuses answers nested beyond 64
 * levels. Window sizing, whole-pixel rounding and the lookup of the page's own embedded files are
 * checked alongside.
 */
#include "TestSupport.h"
#include "editors/PageAssets.h"
#include "editors/PageProtocol.h"

using namespace vantrel::page;

namespace
{
// This is a ready snapshot (phase 3) whose fields are all distinct, so every key in the document
// can be traced to its source.
StatusSnapshot readyStatus()
{
    StatusSnapshot s;
    s.phase = 3;
    s.title = "A vantrel occurred";
    s.detail = "Fx|Dynamics";
    s.pluginName = "Test Gain";
    s.manufacturer = "Vantrel Fixtures";
    s.presetName = "Bright";
    s.presetIndex = 2;
    s.presetCount = 5;
    s.serial = 7;
    return s;
}

// The document is written on one line with up to 15 decimal places, so whole documents can be
// compared as text.
juce::String documentText (const StatusSnapshot& status, bool hasEditor = false, juce::Point<int> size = {},
                           MatchSnapshot match = {}, BandSettings bands = {}, ScanFolderSnapshot scan = {})
{
    return juce::JSON::toString (buildStateDocument (status, hasEditor, size, match, bands, scan), true, 15);
}
} // namespace

// The expected text fixes the key order and mapping. The detail becomes "tag", the manufacturer
// becomes "maker", the size becomes slotW and slotH, and match state 3 is written as "held". Float
// fields keep a ".0", as in 150.0.
TEST (PageProtocol, StateDocumentHasEveryKeyInOrder)
{
    MatchSnapshot match { true, 3, -2.5f, -18.25f, -15.75f, true };
    BandSettings bands { 150.0f, 2500.0f, 5, 12, 2 };
    ScanFolderSnapshot scan { { "/a/vst3", "/b/vst3" }, { "/mine" }, { "/b/vst3" }, false, 4 };

    EXPECT_EQ (documentText (readyStatus(), true, { 640, 360 }, match, bands, scan),
               "{\"phase\": \"ready\", \"name\": \"Test Gain\", \"maker\": \"Vantrel Fixtures\", \"tag\": \"Fx|Dynamics\", "
               "\"preset\": \"Bright\", \"serial\": 7, \"hasEditor\": true, \"slotW\": 640, \"slotH\": 360, "
               "\"match\": {\"on\": true, \"state\": \"held\", \"trim\": -2.5, \"in\": -18.25, \"out\": -15.75, \"settling\": true}, "
               "\"bands\": {\"lo\": 150.0, \"hi\": 2500.0, \"mask\": 5, \"slope\": 12, \"solo\": 2}, "
               "\"scan\": {\"standard\": [\"/a/vst3\", \"/b/vst3\"], \"extra\": [\"/mine\"], \"missing\": [\"/b/vst3\"], "
               "\"useStandard\": false, \"bundles\": 4}}");
}

TEST (PageProtocol, PhaseMessageAndMatchStateNames)
{
    struct Case
    {
        int phase;
        juce::String title, detail;
        const char* phaseName;
        const char* message; // nullptr: no "message" key
    };

    // Phases 1 and 2 both read as rolling, and any phase outside 0 to 4 reads as idle. Only the
    // error phase adds "message", using the title or, when the title is empty, the detail.
    const Case cases[] = {
        { 0, "Ready for a vantrel", "Open the window", "idle", nullptr },
        { 1, "Rolling the dice...", "Looking", "rolling", nullptr },
        { 2, "Loading X...", "Maker", "rolling", nullptr },
        { 3, "A vantrel occurred", "Fx", "ready", nullptr },
        { 4, "The roll came up empty", "No eligible audio effect was found.", "error", "The roll came up empty" },
        { 4, "", "Only a detail", "error", "Only a detail" },
        { 5, "Odd", "Odd", "idle", nullptr },
        { -1, "Odd", "Odd", "idle", nullptr },
    };

    for (const auto& c : cases)
    {
        StatusSnapshot s;
        s.phase = c.phase;
        s.title = c.title;
        s.detail = c.detail;
        const auto doc = buildStateDocument (s, false, {}, {}, {}, {});
        SCOPED_TRACE (c.phase);
        EXPECT_EQ (doc["phase"].toString(), c.phaseName);

        if (c.message == nullptr)
            EXPECT_FALSE (doc.hasProperty ("message"));
        else
        {
            EXPECT_EQ (doc["message"].toString(), c.message);
            // The message must be the last key, after every other property.
            auto* props = &doc.getDynamicObject()->getProperties();
            EXPECT_EQ (props->getName (props->size() - 1).toString(), "message");
        }
    }

    // Only states 1 to 3 have names of their own, and every other value, including 0, 4 and 99,
    // reads as "off".
    const std::pair<int, const char*> states[] = { { 0, "off" }, { 1, "waiting" }, { 2, "measuring" },
                                                   { 3, "held" }, { 4, "off" }, { 99, "off" } };

    for (const auto& [state, name] : states)
    {
        MatchSnapshot m;
        m.state = state;
        EXPECT_EQ (buildStateDocument ({}, false, {}, m, {}, {})["match"]["state"].toString(), name) << state;
    }
}

// An empty preset reads as "Default" and an empty detail falls back to the maker. Without an
// editor the slot sizes are 0, and a default scan snapshot reports −1 bundles.
TEST (PageProtocol, PresetDefaultAndTagFallsBackToMaker)
{
    auto s = readyStatus();
    s.presetName = {};
    s.detail = {};
    const auto doc = buildStateDocument (s, false, {}, {}, {}, {});
    EXPECT_EQ (doc["preset"].toString(), "Default");
    EXPECT_EQ (doc["tag"].toString(), "Vantrel Fixtures");
    EXPECT_FALSE ((bool) doc["hasEditor"]);
    EXPECT_EQ ((int) doc["slotW"], 0);
    EXPECT_EQ ((int) doc["slotH"], 0);
    EXPECT_EQ ((int) buildStateDocument ({}, false, {}, {}, {}, {})["scan"]["bundles"], -1);

    // A 64-bit serial survives the trip.
    s.serial = (juce::int64) 1 << 40;
    // 1 << 40 is 1099511627776, which is beyond the int range and must be written whole.
    EXPECT_TRUE (documentText (s).contains ("\"serial\": 1099511627776,"));
}

TEST (PageProtocol, PollScriptIsTheFifteenPiecesInOrder)
{
    const auto doc = buildStateDocument (readyStatus(), false, {}, {}, {}, {});
    const auto json = juce::JSON::toString (doc, true, 15);

    const auto expected = [&] (const char* transport) {
        return juce::String ("(function(){window.VN_native=true;window.VN_hostTransport=") + transport
               + ";try{ if(window.Vantrel&&window.Vantrel.applyState)window.Vantrel.applyState(" + json
               + "); }catch(e){}var q=(window.VN_cmdQueue||[]);window.VN_cmdQueue=[];var slot=null,content=null;"
                 "try{ if(window.Vantrel){slot=window.Vantrel.getSlotRect();content=window.Vantrel.getContentSize();} }"
                 "catch(e){}return JSON.stringify({cmds:q,slot:slot,content:content});})()";
    };

    // The flag is written negated as VN_hostTransport: passing true gives false.
    EXPECT_EQ (buildPollScript (doc, true), expected ("false"));
    EXPECT_EQ (buildPollScript (doc, false), expected ("true"));
}

TEST (PageProtocol, WindowSizeForThePage)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> area;
        juce::Point<int> expected;
    };

    // The size is raised to at least 520 by 460 and limited to the area's width minus 20 and
    // height minus 60. For example, 3000 by 2000 in 1920 by 1040 becomes 1900 by 980. Only the
    // area's size matters, not its position, as the row at x 100 shows.
    const Case cases[] = {
        { 400, 300, { 0, 0, 1920, 1080 }, { 520, 460 } },
        { 3000, 2000, { 0, 0, 1920, 1040 }, { 1900, 980 } },
        { 960, 812, { 0, 0, 1920, 1080 }, { 960, 812 } },
        { 520, 460, { 0, 0, 1920, 1080 }, { 520, 460 } },
        { 519, 459, { 0, 0, 1920, 1080 }, { 520, 460 } },
        { 2000, 900, { 100, 0, 1280, 720 }, { 1260, 660 } },
        { 3000, 2000, { 0, 0, 3840, 2160 }, { 3000, 2000 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (computeWindowSize (c.w, c.h, c.area), c.expected) << c.w << "x" << c.h;

    // Left and top round up and right and bottom round down. For example, 0.5 to 1919.5 across
    // becomes 1 to 1919, a width of 1918. A box too small to hold a whole pixel keeps its
    // rounded-up corner with zero size.
    EXPECT_EQ (wholePixelsInside ({ 0.5, 10.2, 1919.0, 1040.6 }), juce::Rectangle<int> (1, 11, 1918, 1039));
    EXPECT_EQ (wholePixelsInside ({ 5.5, 5.5, 0.2, 0.2 }), juce::Rectangle<int> (6, 6, 0, 0));
}

TEST (PageAssets, OnlyOurPagesFilesUnderItsFolder)
{
    struct Case
    {
        const char* path;
        const char* mimeType; // null: not served
    };

    // A query after the file name is ignored, but any ".." in the path, or a path outside
    // /vantrel/ui/, finds nothing.
    const Case cases[] = {
        { "/vantrel/ui/index.html", "text/html; charset=utf-8" },
        { "/vantrel/ui/index.html?plugin=1&v=1", "text/html; charset=utf-8" },
        { "/vantrel/ui/page.css", "text/css; charset=utf-8" },
        { "/vantrel/ui/page.js", "text/javascript; charset=utf-8" },
        { "/vantrel/ui/missing.js", nullptr },
        { "/vantrel/ui/../ui/page.js", nullptr },
        { "/page.js", nullptr },
        { "/", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto asset = findPageAsset (c.path);
        EXPECT_EQ (asset.has_value(), c.mimeType != nullptr) << c.path;
        if (asset.has_value() && c.mimeType != nullptr)
        {
            EXPECT_EQ (asset->mimeType, c.mimeType) << c.path;
            EXPECT_FALSE (asset->data.empty()) << c.path;
        }
    }

    // The page's own address sits under the web view's resource provider root and carries
    // plugin=1.
    EXPECT_EQ (getOwnPageAddress(), juce::WebBrowserComponent::getResourceProviderRoot() + "vantrel/ui/index.html?plugin=1");
}

// Entries in cmds that are not objects, such as 7, are skipped. Fractions in integer fields
// truncate toward zero (5.9 gives 5, −12.7 gives −12), and a numeric string like "2" is read as a
// number. A missing content height becomes 0, and unknown keys are ignored.
TEST (PageProtocol, AnswerIsReadIntoCommandsSlotAndContent)
{
    const auto answer = readPageAnswer (
        "{\"cmds\":[{\"type\":\"bands\",\"lo\":250.5,\"hi\":4000,\"mask\":5.9,\"slope\":-12.7},7,"
        "{\"type\":\"removeScanFolder\",\"path\":\"/Mine\",\"extra\":{\"deeper\":[1]}},{\"type\":\"solo\",\"band\":\"2\"}],"
        "\"slot\":{\"x\":10,\"y\":-20,\"width\":700,\"height\":500},\"content\":{\"width\":960}}");

    ASSERT_TRUE (answer.has_value());
    ASSERT_EQ (answer->commands.size(), 3u);
    EXPECT_EQ (answer->commands[0].type, "bands");
    EXPECT_EQ (answer->commands[0].lo, 250.5f);
    EXPECT_EQ (answer->commands[0].hi, 4000.0f);
    EXPECT_EQ (answer->commands[0].mask, 5);
    EXPECT_EQ (answer->commands[0].slope, -12);
    EXPECT_EQ (answer->commands[1].path, "/Mine");
    EXPECT_EQ (answer->commands[2].band, 2);
    EXPECT_EQ (answer->slot, juce::Rectangle<int> (10, -20, 700, 500));
    EXPECT_EQ (answer->content, juce::Point<int> (960, 0));

    // A null cmds yields no commands, and a null or absent slot or content stays empty.
    const auto noSlot = readPageAnswer ("{\"cmds\":null,\"slot\":null}");
    ASSERT_TRUE (noSlot.has_value());
    EXPECT_TRUE (noSlot->commands.empty());
    EXPECT_FALSE (noSlot->slot.has_value());
    EXPECT_FALSE (noSlot->content.has_value());
}

// Values beyond float or int range are clamped to the type's limits. The string "nan" reads as 0,
// and so does a width of 1e400.
TEST (PageProtocol, AnswerNumbersOutsideIntAndFloatAreHeldInRange)
{
    const auto answer = readPageAnswer (
        "{\"cmds\":[{\"type\":\"bands\",\"lo\":1e300,\"hi\":\"nan\",\"mask\":1e300,\"slope\":-99999999999},"
        "{\"type\":\"solo\",\"band\":\"-2147483648\"}],\"content\":{\"width\":1e400,\"height\":-1e300}}");

    ASSERT_TRUE (answer.has_value());
    ASSERT_EQ (answer->commands.size(), 2u);
    EXPECT_EQ (answer->commands[0].lo, std::numeric_limits<float>::max());
    EXPECT_EQ (answer->commands[0].hi, 0.0f);
    EXPECT_EQ (answer->commands[0].mask, std::numeric_limits<int>::max());
    EXPECT_EQ (answer->commands[0].slope, std::numeric_limits<int>::min());
    EXPECT_EQ (answer->commands[1].band, std::numeric_limits<int>::min());
    EXPECT_EQ (answer->content, juce::Point<int> (0, std::numeric_limits<int>::min()));
}

// Nesting 50000 levels deep, in an array or in an object under an unknown key, makes the whole
// answer fail.
TEST (PageProtocol, AnswersNestedDeeperThan64AreRefusedUnparsed)
{
    juce::String deepArray, deepObject;

    for (int i = 0; i < 50000; ++i)
    {
        deepArray << "[";
        deepObject << "{\"a\":";
    }

    for (int i = 0; i < 50000; ++i)
    {
        deepArray << "]";
        deepObject << "}";
    }

    EXPECT_FALSE (readPageAnswer (deepArray).has_value());
    EXPECT_FALSE (readPageAnswer ("{\"cmds\":[{\"type\":\"roll\"}],\"x\":" + deepObject + "}").has_value());
    // A 20-digit integer also makes the whole answer fail, unlike the out-of-range floating-point
    // values above, which are clamped.
    EXPECT_FALSE (readPageAnswer ("{\"cmds\":[{\"type\":\"roll\",\"n\":12345678901234567890}]}").has_value());
    EXPECT_TRUE (readPageAnswer ("{\"cmds\":[{\"type\":\"roll\",\"x\":[[[1]]]}]}").has_value());

    // A page's own fields may nest deeply below a command: up to 64 levels in all the answer counts.
    const auto nestedBelowACommand = [] (int depth) {
        juce::String open, close;

        // The loop starts at 3 because the outer object, the cmds array and the command object are
        // already three levels. So depth 64 builds exactly 64 levels and depth 65 one too many.
        for (int i = 3; i < depth; ++i)
        {
            open << "{\"a\":";
            close << "}";
        }

        return "{\"cmds\":[{\"type\":\"roll\",\"x\":" + open + "1" + close + "}]}";
    };

    const auto deepest = readPageAnswer (nestedBelowACommand (64));
    ASSERT_TRUE (deepest.has_value());
    ASSERT_EQ (deepest->commands.size(), 1u);
    EXPECT_EQ (deepest->commands[0].type, "roll");
    EXPECT_FALSE (readPageAnswer (nestedBelowACommand (65)).has_value());
}
