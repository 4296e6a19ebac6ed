// Control randomisation: which controls move, how they move, and what the measurement refuses.

#include "InProcessPlugin.h"
#include "TestSupport.h"
#include "roll/ControlRandomiser.h"

#include <gtest/gtest.h>

namespace
{
using namespace vantrel::test;

// Collects each selected parameter's name, cut to 128 characters, so a selection can be compared
// with a single StringArray literal.
juce::StringArray namesOf (const std::vector<juce::AudioProcessorParameter*>& selection)
{
    juce::StringArray names;
    for (auto* p : selection)
        names.add (p->getName (128));
    return names;
}

// Records every gesture and value change that reaches the instance's listeners.
struct GestureLog : juce::AudioProcessorListener
{
    struct Event
    {
        // Each event records what reached the listener and for which parameter index; gestures()
        // below reads them in arrival order.
        char kind; // 'b' begin, 'v' value, 'e' end
        int index;
    };

    // The new value is ignored, because the checks only care which index changed and when.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ({ 'v', index });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index });
    }

    // Each gesture's index in order; every gesture must hold a value change of its own parameter.
    std::vector<int> gestures() const
    {
        // For each begin event, this scans forward to the next end event of any index. The check
        // fails if that end is missing or belongs to another parameter, or if no value change for
        // the same index fell in between. For example, b0 v0 e0 b2 v2 e2 yields {0, 2}.
        std::vector<int> result;
        for (size_t i = 0; i < events.size(); ++i)
        {
            if (events[i].kind != 'b')
                continue;
            const auto index = events[i].index;
            bool changed = false;
            size_t j = i + 1;
            for (; j < events.size() && events[j].kind != 'e'; ++j)
                changed = changed || (events[j].kind == 'v' && events[j].index == index);
            EXPECT_TRUE (j < events.size() && events[j].index == index) << "gesture " << index << " not ended";
            EXPECT_TRUE (changed) << "gesture " << index << " without a value";
            result.push_back (index);
        }
        return result;
    }

    std::vector<Event> events;
};

// Runs one 64-sample block of constant 0.5 on both channels and returns the last sample of channel
// 0 divided by 0.5, so 1.0 means unity gain. The block is bracketed by prepareToPlay and
// releaseResources, so the instance is idle again afterwards.
float processedGain (juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
    instance.processBlock (buffer, midi);
    instance.releaseResources();
    return buffer.getSample (0, 63) / 0.5f;
}

// The expected order puts musical controls first and the neutral Pan after them.
TEST (ControlRandomiser, SelectsMusicalControlsThenNeutralOnes)
{
    auto instance = createInstance (describeFixture ("Test Controls"));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (namesOf (selectParametersToRandomise (*instance)),
               juce::StringArray ({ "Drive", "Dry/Wet", "Feedback", "Pan" }));
}

TEST (ControlRandomiser, SelectionSizes)
{
    struct Case
    {
        int musical;
        int neutral;
        juce::StringArray expected;
    };
    // Going by the rows, up to 12 musical controls are taken, and neutral ones fill up to four in
    // total only when there are fewer than four musical ones. Output is never chosen. For example,
    // 2 musical and 5 neutral give Mix 0, Mix 1, Pan 0, Pan 1, while 5 and 3 give the five Mix
    // controls alone.
    const Case cases[] = {
        { 20, 0, { "Mix 0", "Mix 1", "Mix 2", "Mix 3", "Mix 4", "Mix 5", "Mix 6", "Mix 7", "Mix 8", "Mix 9", "Mix 10", "Mix 11" } },
        { 2, 5, { "Mix 0", "Mix 1", "Pan 0", "Pan 1" } },
        { 0, 6, { "Pan 0", "Pan 1", "Pan 2", "Pan 3" } },
        { 5, 3, { "Mix 0", "Mix 1", "Mix 2", "Mix 3", "Mix 4" } },
        { 0, 0, {} },
    };

    for (const auto& c : cases)
    {
        // A fresh plugin for each case, so no parameters carry over between rows.
        InProcessPlugin plugin;
        // neutral ones first, so order in the selection comes from the roles, not the list
        for (int i = 0; i < c.neutral; ++i)
            plugin.add ("Pan " + juce::String (i));
        for (int i = 0; i < c.musical; ++i)
            plugin.add ("Mix " + juce::String (i));
        plugin.add ("Output");

        EXPECT_EQ (namesOf (selectParametersToRandomise (plugin)), c.expected) << c.musical << "/" << c.neutral;
    }
}

TEST (ControlRandomiser, BypassNonAutomatableAndMetaAreLeftAlone)
{
    InProcessPlugin plugin;
    auto& mix = plugin.add ("Mix");
    auto& fixed = plugin.add ("Drive", false);
    auto& meta = plugin.add ("Feedback", true, true);

    EXPECT_EQ (classifyParameterForRandomising (mix, nullptr), ParameterRole::musical);
    // The second argument is the bypass parameter. Passing mix there makes mix the bypass, so it
    // is left alone although it is otherwise musical.
    EXPECT_EQ (classifyParameterForRandomising (mix, &mix), ParameterRole::leaveAlone);
    EXPECT_EQ (classifyParameterForRandomising (fixed, nullptr), ParameterRole::leaveAlone);
    EXPECT_EQ (classifyParameterForRandomising (meta, nullptr), ParameterRole::leaveAlone);
    EXPECT_EQ (namesOf (selectParametersToRandomise (plugin)), juce::StringArray ({ "Mix" }));

    // A hosted effect's parameters carry their IDs; the host's own bypass is never chosen.
    auto hosted = createInstance (describeFixture ("Test Controls"));
    ASSERT_NE (hosted, nullptr);
    auto* drive = findParameter (*hosted, "Drive");
    ASSERT_NE (drive, nullptr);
    EXPECT_TRUE (getParameterId (*drive).isNotEmpty());
    ASSERT_NE (hosted->getBypassParameter(), nullptr);
    // Passing the hosted instance's own bypass as both the parameter and the bypass shows it is
    // never picked.
    EXPECT_EQ (classifyParameterForRandomising (*hosted->getBypassParameter(), hosted->getBypassParameter()),
               ParameterRole::leaveAlone);
}

TEST (ControlRandomiser, SetsValuesClampedInsideAGesture)
{
    InProcessPlugin plugin;
    auto& mix = plugin.add ("Mix");
    GestureLog log;
    plugin.addListener (&log);

    // Out-of-range values are clamped: 1.7 ends at 1.0, -0.3 at 0.0, and 0.25 is kept. Each call
    // must give exactly one gesture on index 0 that opens and closes the logged events.
    for (const auto& [value, expected] : { std::pair { 1.7f, 1.0f }, { -0.3f, 0.0f }, { 0.25f, 0.25f } })
    {
        // Cleared on each pass, so every value is checked on its own events.
        log.events.clear();
        setParameterWithGesture (mix, value);
        EXPECT_FLOAT_EQ (mix.getValue(), expected);
        EXPECT_EQ (log.gestures(), std::vector<int> { 0 });
        EXPECT_EQ (log.events.front().kind, 'b');
        EXPECT_EQ (log.events.back().kind, 'e');
    }

    // Unregistered before the log, declared after the plugin, is destroyed, so the plugin never
    // calls a dead listener.
    plugin.removeListener (&log);
}

TEST (ControlRandomiser, MeasurementSanity)
{
    struct Case
    {
        MeasurementResult result;
        int latency;
        bool expected;
        const char* what;
    };
    // Infinity and NaN stand for outputs that blew up; latency never excuses them in the rows
    // below.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { { false, 0.0, 0.0, 0.0 }, 0, true, "nothing measured" },
        { { true, 0.0, 5.0, 5.0 }, 0, true, "silent input" },
        { { true, 0.1, inf, inf }, 0, false, "infinite output" },
        { { true, 0.1, nan, nan }, 0, false, "NaN output" },
        { { true, 0.1, 1.7, 1.6 }, 0, false, "more than 16 times the input" },
        { { true, 0.1, 1.6, 1.5 }, 0, true, "exactly 16 times the input" },
        { { true, 0.1, 0.0, 0.1 }, 0, false, "silent output" },
        { { true, 0.1, 0.0001, 0.1 }, 0, false, "at the silence bound" },
        { { true, 0.1, 0.00011, 0.1 }, 0, true, "just above the silence bound" },
        { { true, 0.1, 0.0, 0.1 }, 8192, true, "silent, but the latency covers the run" },
        { { true, 0.1, 0.0, 0.1 }, 8191, false, "silent, latency one sample short" },
        { { true, 0.1, inf, inf }, 8192, false, "latency does not excuse an explosion" },
    };

    // The run length is 16 blocks of 512, which is 8192 samples. A silent output passes only when
    // the latency covers the whole run, so 8192 passes and 8191 fails. The third value is also
    // held to 16 times the input 0.1, so 1.6 passes and 1.7 fails, and 0.0001 still counts as
    // silent while 0.00011 does not.
    for (const auto& c : cases)
        EXPECT_EQ (isMeasurementSane (c.result, c.latency, 16 * 512), c.expected) << c.what;
}

TEST (ControlRandomiser, MovesOnlyTheSelectedControlsWithGestures)
{
    const auto description = describeFixture ("Test Controls");
    auto instance = createInstance (description);
    ASSERT_NE (instance, nullptr);
    // Captured before randomising, to tell afterwards which parameters moved and which kept their
    // values.
    const auto reference = captureStateSnapshot (*instance);
    GestureLog log;
    instance->addListener (&log);

    // A fixed seed makes the chosen values, and so the single accepted try, repeatable.
    juce::Random random (42);
    const auto choice = randomiseControls (*instance, reference, random, 44100.0, 512);
    instance->removeListener (&log);

    EXPECT_TRUE (choice.chosen);
    EXPECT_EQ (choice.presetName, "Randomised");
    EXPECT_EQ (choice.index, 0);
    EXPECT_EQ (choice.count, 1);
    EXPECT_EQ (choice.via, "randomised controls");

    std::vector<int> selected;
    for (auto* p : selectParametersToRandomise (*instance))
        selected.push_back (p->getParameterIndex());
    // One accepted try gives one gesture per selected control, in selection order.
    EXPECT_EQ (log.gestures(), selected) << "one try, each selected control in order";

    const auto now = captureStateSnapshot (*instance);
    const auto& parameters = instance->getParameters();
    // Every parameter outside the selection must keep exactly its reference value.
    for (int i = 0; i < parameters.size(); ++i)
        if (std::find (selected.begin(), selected.end(), i) == selected.end())
            EXPECT_FLOAT_EQ (now.parameterValues[(size_t) i], reference.parameterValues[(size_t) i])
                << parameters[i]->getName (128);
    EXPECT_TRUE (reference.differsFrom (now));
}

TEST (ControlRandomiser, RejectsSilentOrExplodingSettings)
{
    const auto description = describeFixture ("Test Fragile");
    int accepted = 0, acceptedAfterRejection = 0, gaveUp = 0;

    // Thirty seeds give enough spread for the test to need each outcome at least once: accepted on
    // the first try, accepted after a rejection, and given up.
    for (int seed = 1; seed <= 30; ++seed)
    {
        auto instance = createInstance (description);
        ASSERT_NE (instance, nullptr);
        const auto reference = captureStateSnapshot (*instance);
        GestureLog log;
        instance->addListener (&log);

        juce::Random random (seed);
        const auto choice = randomiseControls (*instance, reference, random, 44100.0, 512);
        instance->removeListener (&log);
        // The fragile fixture has a single selectable control, so the number of gestures is the
        // number of tries.
        const auto tries = (int) log.gestures().size(); // one control: one gesture a try

        if (choice.chosen)
        {
            ++accepted;
            acceptedAfterRejection += tries > 1 ? 1 : 0;
            // An accepted setting must still pass the signal at unity gain.
            EXPECT_FLOAT_EQ (processedGain (*instance), 1.0f) << "seed " << seed;
        }
        else
        {
            ++gaveUp;
            // Giving up takes exactly three tries. Afterwards the state must equal the reference
            // again, and the gain must be back at unity.
            EXPECT_EQ (tries, 3) << "seed " << seed;
            EXPECT_FALSE (reference.differsFrom (captureStateSnapshot (*instance))) << "seed " << seed;
            EXPECT_FLOAT_EQ (processedGain (*instance), 1.0f) << "seed " << seed;
        }
    }

    EXPECT_GT (accepted, 0);
    EXPECT_GT (acceptedAfterRejection, 0);
    EXPECT_GT (gaveUp, 0);
}

TEST (ControlRandomiser, NothingToSetLeavesTheInstanceUntouched)
{
    InProcessPlugin plugin;
    plugin.add ("Output");
    const auto reference = captureStateSnapshot (plugin);
    juce::Random random (1);

    const auto choice = randomiseControls (plugin, reference, random, 44100.0, 512);

    EXPECT_FALSE (choice.chosen);
    EXPECT_EQ (choice.count, 0);
    // With only Output present nothing is selected, so the state is never restored.
    EXPECT_EQ (plugin.stateRestores, 0);
}

TEST (ControlRandomiser, AThrowingControlRestoresTheReference)
{
    InProcessPlugin plugin;
    auto& mix = plugin.add ("Mix");
    // Setting Drive throws, which aborts the try while Mix may already have moved.
    plugin.add ("Drive").throwOnSet = true;
    const auto reference = captureStateSnapshot (plugin);
    juce::Random random (3);

    const auto choice = randomiseControls (plugin, reference, random, 44100.0, 512);

    EXPECT_FALSE (choice.chosen);
    EXPECT_EQ (choice.via, juce::String());
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);
    // Mix is back at its 0.5 start because the reference was restored at least twice: before the
    // try and after it failed.
    EXPECT_GE (plugin.stateRestores, 2) << "before the try and after it failed";
}

TEST (ControlRandomiser, ChangesTheEffectIgnoresEndAfterOneTry)
{
    InProcessPlugin plugin;
    // This control ignores every set, so the try changes nothing. The expectation below is that no
    // second try follows.
    plugin.add ("Mix").ignoreSets = true;
    const auto reference = captureStateSnapshot (plugin);
    GestureLog log;
    plugin.addListener (&log);

    juce::Random random (5);
    const auto choice = randomiseControls (plugin, reference, random, 44100.0, 512);

    plugin.removeListener (&log);
    EXPECT_FALSE (choice.chosen);
    EXPECT_EQ (log.gestures().size(), 1u) << "no second try";
}
} // namespace
