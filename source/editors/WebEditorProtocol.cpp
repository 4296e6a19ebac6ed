// The page protocol: the state document, the poll script and what the page's answer makes happen.

#include "VantrelWebEditor.h"

#include "PageProtocol.h"

#include "processor/BoundedParsing.h"
#include "processor/DiagnosticLog.h"
#include "processor/VantrelProcessor.h"
#include "roll/ScanFolders.h"

namespace
{
// Phases 1 and 2 both read as "rolling", and any value outside 1 to 4 reads as "idle".
juce::String phaseName (int phase)
{
    switch (phase)
    {
        case 1:
        case 2: return "rolling";
        case 3: return "ready";
        case 4: return "error";
        default: return "idle";
    }
}

// Any state other than 1 to 3, including 0, reads as "off".
juce::String matchStateName (int state)
{
    switch (state)
    {
        case 1: return "waiting";
        case 2: return "measuring";
        case 3: return "held";
        default: return "off";
    }
}

// The page's numbers may be anything JSON holds: none of them may reach a cast that overflows.
int readInt (const juce::var& value)
{
    if (value.isString())
        return readWrappedInt (value.toString());

    // 64-bit values are clamped to int's range, so 5000000000 becomes 2147483647.
    if (value.isInt64())
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                (juce::int64) value);

    if (value.isDouble())
    {
        const auto d = (double) value;

        // NaN and the infinities become 0 before clamping.
        if (! std::isfinite (d))
            return 0;

        // -1e12 becomes the int minimum, and the cast truncates toward zero, so 2.9 gives 2.
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }

    // Ints, bools and other kinds use var's own conversion to int.
    return (int) value;
}

float readFloat (const juce::var& value)
{
    // A string that does not read as a finite float gives 0.
    if (value.isString())
        return readFiniteFloat (value.toString()).value_or (0.0f);

    // Other values go through var's conversion to double. NaN and the infinities give 0, and
    // finite values beyond float's range are clamped, so 1e300 becomes the float maximum.
    const auto d = (double) value;

    if (! std::isfinite (d))
        return 0.0f;

    const auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

// A missing field reads as an empty string, false or 0, so each command uses only the fields it
// needs.
vantrel::page::PageCommand readCommand (const juce::var& command)
{
    vantrel::page::PageCommand c;
    c.type = command["type"].toString();
    c.on = (bool) command["on"];
    c.lo = readFloat (command["lo"]);
    c.hi = readFloat (command["hi"]);
    c.mask = readInt (command["mask"]);
    c.slope = readInt (command["slope"]);
    c.band = readInt (command["band"]);
    c.path = command["path"].toString();
    return c;
}

juce::var toVar (const juce::StringArray& strings)
{
    juce::Array<juce::var> array;

    for (const auto& s : strings)
        array.add (s);

    return array;
}
} // namespace

namespace vantrel::page
{
// Built fresh whenever the poll inputs change. "tag" falls back to the manufacturer and "preset"
// to "Default" when empty. "message" appears only in phase 4, taking the title, or the detail when
// the title is empty.
juce::var buildStateDocument (const StatusSnapshot& status, bool hasEditor, juce::Point<int> hostedSize,
                              const MatchSnapshot& match, const BandSettings& bands, const ScanFolderSnapshot& scan)
{
    // A DynamicObject is reference-counted, and wrapping each one in a var gives that var a
    // reference to it.
    auto* state = new juce::DynamicObject();
    state->setProperty ("phase", phaseName (status.phase));
    state->setProperty ("name", status.pluginName);
    state->setProperty ("maker", status.manufacturer);
    state->setProperty ("tag", status.detail.isNotEmpty() ? status.detail : status.manufacturer);
    state->setProperty ("preset", status.presetName.isNotEmpty() ? status.presetName : juce::String ("Default"));
    state->setProperty ("serial", status.serial);
    state->setProperty ("hasEditor", hasEditor);
    state->setProperty ("slotW", hostedSize.x);
    state->setProperty ("slotH", hostedSize.y);

    auto* matchObject = new juce::DynamicObject();
    matchObject->setProperty ("on", match.enabled);
    matchObject->setProperty ("state", matchStateName (match.state));
    matchObject->setProperty ("trim", (double) match.trimDb);
    matchObject->setProperty ("in", (double) match.inputDb);
    matchObject->setProperty ("out", (double) match.pluginDb);
    matchObject->setProperty ("settling", match.settling);
    state->setProperty ("match", juce::var (matchObject));

    auto* bandsObject = new juce::DynamicObject();
    bandsObject->setProperty ("lo", (double) bands.lowHz);
    bandsObject->setProperty ("hi", (double) bands.highHz);
    bandsObject->setProperty ("mask", bands.mask);
    bandsObject->setProperty ("slope", bands.slopeDbPerOctave);
    bandsObject->setProperty ("solo", bands.soloBand);
    state->setProperty ("bands", juce::var (bandsObject));

    auto* scanObject = new juce::DynamicObject();
    scanObject->setProperty ("standard", toVar (scan.standardFolders));
    scanObject->setProperty ("extra", toVar (scan.userFolders));
    scanObject->setProperty ("missing", toVar (scan.missingFolders));
    scanObject->setProperty ("useStandard", scan.useStandardFolders);
    scanObject->setProperty ("bundles", scan.bundleCount);
    state->setProperty ("scan", juce::var (scanObject));

    if (status.phase == 4)
        state->setProperty ("message", status.title.isNotEmpty() ? status.title : status.detail);

    return juce::var (state);
}

// Every input the script is built from takes part in the comparison. Floats are compared with
// exactlyEqual, so any change at all counts as new and rebuilds the script.
bool operator== (const PollInputs& a, const PollInputs& b)
{
    const auto& s = a.status;
    const auto& t = b.status;
    const auto& m = a.match;
    const auto& n = b.match;

    return s.phase == t.phase && s.title == t.title && s.detail == t.detail && s.pluginName == t.pluginName
           && s.manufacturer == t.manufacturer && s.presetName == t.presetName && s.presetIndex == t.presetIndex
           && s.presetCount == t.presetCount && s.serial == t.serial && a.hasEditor == b.hasEditor
           && a.hostedSize == b.hostedSize && m.enabled == n.enabled && m.state == n.state
           && juce::exactlyEqual (m.trimDb, n.trimDb) && juce::exactlyEqual (m.inputDb, n.inputDb)
           && juce::exactlyEqual (m.pluginDb, n.pluginDb) && m.settling == n.settling
           && juce::exactlyEqual (a.bands.lowHz, b.bands.lowHz) && juce::exactlyEqual (a.bands.highHz, b.bands.highHz)
           && a.bands.mask == b.bands.mask && a.bands.slopeDbPerOctave == b.bands.slopeDbPerOctave
           && a.bands.soloBand == b.bands.soloBand && a.scan.standardFolders == b.scan.standardFolders
           && a.scan.userFolders == b.scan.userFolders && a.scan.missingFolders == b.scan.missingFolders
           && a.scan.useStandardFolders == b.scan.useStandardFolders && a.scan.bundleCount == b.scan.bundleCount
           && a.standalone == b.standalone;
}

// The script applies the state, takes and empties the page's command queue, and reads the slot and
// content size, returning all three as one JSON string for handlePageAnswer. Taking and clearing
// the queue in one evaluation hands each queued command over once, and the try blocks let a page
// without Vantrel still answer.
juce::String buildPollScript (const juce::var& stateDocument, bool standalone)
{
    return juce::String ("(function(){")
           + "window.VN_native=true;"
           + "window.VN_hostTransport=" + (standalone ? "false" : "true") + ";"
           + "try{ if(window.Vantrel&&window.Vantrel.applyState)"
           + "window.Vantrel.applyState("
           + juce::JSON::toString (stateDocument, true, 15)
           + "); }catch(e){}"
           + "var q=(window.VN_cmdQueue||[]);window.VN_cmdQueue=[];"
           + "var slot=null,content=null;"
           + "try{ if(window.Vantrel){slot=window.Vantrel.getSlotRect();"
           + "content=window.Vantrel.getContentSize();} }catch(e){}"
           + "return JSON.stringify({cmds:q,slot:slot,content:content});"
           + "})()";
}

// A request below the floor gets the floor even on a small screen; larger requests are capped by
// the user area less a margin. 3000x2000 on a 1920x1040 area gives 1900x980, and 400x300 gives
// 520x460.
juce::Point<int> computeWindowSize (int width, int height, juce::Rectangle<int> userArea)
{
    const auto targetWidth = width < 520 ? 520 : juce::jmin (width, userArea.getWidth() - 20);
    const auto targetHeight = height < 460 ? 460 : juce::jmin (height, userArea.getHeight() - 60);
    return { targetWidth, targetHeight };
}

// Keeps only whole pixels inside the area. 10.5 to 100.5 across becomes 11 to 100, a width of 89,
// and an area narrower than a pixel gets a width of 0.
juce::Rectangle<int> wholePixelsInside (juce::Rectangle<double> area)
{
    const auto left = (int) std::ceil (area.getX());
    const auto top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight());
    const auto bottom = (int) std::floor (area.getBottom());
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}
// Gives nothing for blank text or text that is not a JSON object within maxAnswerNesting levels.
// Commands that are not objects are skipped.
std::optional<PageAnswer> readPageAnswer (const juce::String& answerBytes)
{
    const auto answer = makeValidText (answerBytes);

    if (answer.trim().isEmpty())
        return {};

    const auto parsed = parseJsonWithinDepth (answer, maxAnswerNesting);

    if (! parsed.isObject())
        return {};

    PageAnswer result;

    if (const auto* commands = parsed["cmds"].getArray())
        for (const auto& command : *commands)
            if (command.isObject())
                result.commands.push_back (readCommand (command));

    // slot and content stay unset unless the page sends them as objects.
    if (const auto& slot = parsed["slot"]; slot.isObject())
        result.slot = juce::Rectangle<int> (readInt (slot["x"]), readInt (slot["y"]), readInt (slot["width"]),
                                            readInt (slot["height"]));

    if (const auto& content = parsed["content"]; content.isObject())
        result.content = juce::Point<int> (readInt (content["width"]), readInt (content["height"]));

    return result;
}
} // namespace vantrel::page

// A snapshot of everything the state document and the script are built from.
vantrel::page::PollInputs VantrelWebEditor::readPollInputs() const
{
    vantrel::page::PollInputs inputs;
    inputs.status = processor.getStatusSnapshot();
    inputs.hasEditor = hostedEditor != nullptr;
    inputs.hostedSize = hostedSize;
    inputs.match = processor.getMatchSnapshot();
    inputs.bands = processor.getBandSettings();
    inputs.scan = processor.getScanFolderSnapshot();
    inputs.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    return inputs;
}

juce::var VantrelWebEditor::buildStateJson() const
{
    return buildStateJson (readPollInputs());
}

juce::var VantrelWebEditor::buildStateJson (const vantrel::page::PollInputs& inputs)
{
    return vantrel::page::buildStateDocument (inputs.status, inputs.hasEditor, inputs.hostedSize, inputs.match,
                                              inputs.bands, inputs.scan);
}

juce::String VantrelWebEditor::buildPollScript() const
{
    return buildPollScript (readPollInputs());
}

juce::String VantrelWebEditor::buildPollScript (const vantrel::page::PollInputs& inputs)
{
    return vantrel::page::buildPollScript (buildStateJson (inputs), inputs.standalone);
}

const juce::String& VantrelWebEditor::getPollScript()
{
    // The inputs are read on every tick. The script is rebuilt only when they differ from the last
    // ones or no script is cached, so the first tick always builds it.
    auto inputs = readPollInputs();

    if (lastPollScript.isEmpty() || ! (inputs == lastPollInputs))
    {
        lastPollScript = buildPollScript (inputs);
        // Moved only after buildPollScript has used them.
        lastPollInputs = std::move (inputs);
    }

    return lastPollScript;
}

void VantrelWebEditor::handlePageAnswer (const juce::String& answer)
{
    // The answer arrives on the message thread from the browser's callback: nothing thrown may
    // unwind into the host's event loop.
    try
    {
        if (const auto read = vantrel::page::readPageAnswer (answer))
            carryOutPageAnswer (*read);
    }
    catch (...)
    {
    }
}

void VantrelWebEditor::carryOutPageAnswer (const vantrel::page::PageAnswer& answer)
{
    // Commands run in the page's queue order, and unknown types are ignored.
    for (const auto& command : answer.commands)
    {
        const auto& type = command.type;

        if (type == "roll")
            processor.requestRoll();
        else if (type == "match" || type == "peakMatch")
            processor.setPeakMatchEnabled (command.on);
        else if (type == "recalibrate")
            processor.requestRemeasure();
        else if (type == "bands")
            processor.setBands (command.lo, command.hi, command.mask, command.slope);
        else if (type == "solo")
            processor.setSoloBand (command.band);
        else if (type == "hostSpace")
            forwardSpaceToHost();
        else if (type == "addScanFolder")
            chooseScanFolder();
        else if (type == "removeScanFolder")
        {
            const auto snapshot = processor.getScanFolderSnapshot();
            auto folders = snapshot.userFolders;

            // The loop walks backwards, so a removal does not shift the entries still to be
            // checked. Every entry that matches the path, ignoring case, goes.
            for (int i = folders.size(); --i >= 0;)
                if (folders[i].equalsIgnoreCase (command.path))
                    folders.remove (i);

            processor.setScanFolders (folders, snapshot.useStandardFolders);
        }
        else if (type == "useStandardFolders")
        {
            const auto snapshot = processor.getScanFolderSnapshot();
            processor.setScanFolders (snapshot.userFolders, command.on);
        }
        else if (type == "rescan")
            processor.rewalkFolders();
    }

    // The slot is applied only while there is a hosted editor, and only when it is non-empty and
    // differs from the stored one.
    if (hostedEditor != nullptr && answer.slot.has_value())
    {
        const auto rect = *answer.slot;

        if (rect.getWidth() > 0 && rect.getHeight() > 0 && rect != slotRect)
            placeHostedEditorInSlot (rect);
    }

    if (! answer.content.has_value())
        return;

    // Logged once, on the first answer that carries a content size.
    if (! pageAnswered)
    {
        pageAnswered = true;
        logLine ("editor: the page answered after " + juce::String (juce::Time::getMillisecondCounterHiRes() - constructedMs, 1)
                 + " ms");
    }

    const auto width = answer.content->x;
    const auto height = answer.content->y;

    // The page's size is applied when the page asks for another one; in between, a size that the
    // user or the host gave the window stays.
    if (*answer.content == pageContentSize)
        return;

    pageContentSize = *answer.content;

    // Used when no display holds the window.
    juce::Rectangle<int> userArea (0, 0, 1920, 1080);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        userArea = vantrel::page::wholePixelsInside (display->userArea.toDouble());

    const auto target = vantrel::page::computeWindowSize (width, height, userArea);

    // A target within 2 pixels of the current size leaves the window alone. A zero or negative
    // size from the page is not applied, although it is still remembered in pageContentSize above.
    if (width > 0 && height > 0
        && (std::abs (target.x - getWidth()) > 2 || std::abs (target.y - getHeight()) > 2))
        setSize (target.x, target.y);
}
