#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/BandSettings.h"
#include "processor/MatchSnapshot.h"
#include "processor/StatusSnapshot.h"
#include "roll/ScanFolders.h"

#include <optional>
#include <vector>

// The web page's protocol as functions of data; VantrelWebEditor feeds them its snapshots.
namespace vantrel::page
{
// The state document pushed into the page at every poll, keys in the page's order.
juce::var buildStateDocument (const StatusSnapshot& status, bool hasEditor, juce::Point<int> hostedSize,
                              const MatchSnapshot& match, const BandSettings& bands, const ScanFolderSnapshot& scan);

// Everything a poll's script is made of: equal inputs give the very same script text.
struct PollInputs
{
    StatusSnapshot status;
    bool hasEditor = false;
    juce::Point<int> hostedSize;
    MatchSnapshot match;
    BandSettings bands;
    ScanFolderSnapshot scan;
    bool standalone = false;
};

bool operator== (const PollInputs& a, const PollInputs& b);

// The poll script around the document's JSON text.
juce::String buildPollScript (const juce::var& stateDocument, bool standalone);

// The window size for a page that asks for width x height, on a display with this user area.
juce::Point<int> computeWindowSize (int width, int height, juce::Rectangle<int> userArea);

// A display's user area brought inwards to whole pixels.
juce::Rectangle<int> wholePixelsInside (juce::Rectangle<double> area);

// One entry of the answer's "cmds", its fields read the way every command reads them: a number as
// an integer truncated toward zero (and held within int), anything missing or unusable as 0,
// false or empty.
struct PageCommand
{
    juce::String type;
    bool on = false;
    float lo = 0.0f;
    float hi = 0.0f;
    int mask = 0;
    int slope = 0;
    int band = 0;
    juce::String path;
};

// The page's answer to one poll.
struct PageAnswer
{
    std::vector<PageCommand> commands;          // the entries of "cmds" that are objects, in order
    std::optional<juce::Rectangle<int>> slot;   // when "slot" is an object
    std::optional<juce::Point<int>> content;    // when "content" is an object
};

// Our page's answer nests 3 deep, but a page named by VANTREL_UI_URL may add nested fields of its
// own: the bound only keeps input that would exhaust the stack from JUCE's recursive parser, at a
// depth that no real page reaches.
constexpr int maxAnswerNesting = 64;

// Nothing for an answer that is empty, not JSON, not an object, or nested deeper than
// maxAnswerNesting (refused before JUCE's recursive parser sees it).
std::optional<PageAnswer> readPageAnswer (const juce::String& answer);
} // namespace vantrel::page
