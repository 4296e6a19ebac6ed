#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/BandSettings.h"
#include "processor/MatchSnapshot.h"
#include "processor/StatusSnapshot.h"
#include "roll/ScanFolders.h"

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
} // namespace vantrel::page
