/*
 * Checks that activity reported by the hosted plug-in puts the processor's level match into a
 * settling state, and that the match then measures the plug-in again once it goes quiet or a cap
 * runs out. Parameter changes, gestures and some hosted change reports set the settling flag at
 * once, and the message thread starts one timer later. The log line "match: the plug-in was
 * adjusted (" marks each re-measure, with either the quiet time or the capped time. Switching
 * matching off or requesting a re-measure ends a settle without that line.
 */
#include "LevelMatchTestSupport.h"

using namespace vantrel::test;

namespace
{
// Short settle times keep the tests quick: 300 ms of quiet, at most 1000 ms (the smallest cap).
struct ShortSettle
{
    // Both variables are members, so they are set before the processor or driver that follows them
    // in each test is built.
    ScopedEnv settle { "VANTREL_MATCH_SETTLE_MS", juce::String ("300") };
    ScopedEnv cap { "VANTREL_MATCH_SETTLE_CAP_MS", juce::String ("1000") };
};

// Each re-measure writes one such line, so the count shows how many re-measures have begun.
juce::StringArray adjustedLines() { return logLinesContaining ("match: the plug-in was adjusted ("); }
} // namespace

TEST (MatchSettle, ActivityStartsTheTimerOnce)
{
    VantrelProcessor p;
    ChangeCounter changes (p);

    // The flag is set at once on the calling thread, but the timer is started only once messages
    // are dispatched.
    p.audioProcessorParameterChanged (nullptr, 0, 0.3f);
    EXPECT_TRUE (p.getMatchSnapshot().settling);
    EXPECT_FALSE (p.isTimerRunning()) << "the message thread starts it";

    p.audioProcessorParameterChangeGestureBegin (nullptr, 0);
    p.audioProcessorParameterChangeGestureEnd (nullptr, 0);
    pumpMessages (30);
    EXPECT_TRUE (p.isTimerRunning());
    // The timer checks every 150 ms, whatever the quiet and cap times are.
    EXPECT_EQ (p.getTimerInterval(), 150);
    // One broadcast in all: the gesture that came after the first change, inside the same settle,
    // added none.
    EXPECT_EQ (changes.count, 1);

    // Five more changes while settling must extend the settle, not start a second one.
    for (int i = 0; i < 5; ++i)
        p.audioProcessorParameterChanged (nullptr, 0, 0.1f * i);
    pumpMessages (30);
    EXPECT_EQ (changes.count, 1) << "activity while settling starts nothing new";
}

TEST (MatchSettle, RemeasuresAfterQuietKeepingTheHeldTrim)
{
    ShortSettle shortSettle;
    MatchDriver d;
    d.holdMinusSixDb();
    auto& p = d.processor;

    // With 300 ms of quiet and a 1000 ms cap, a single change must be re-measured after at least
    // 300 ms and well before 1000 ms.
    const auto start = juce::Time::getMillisecondCounter();
    p.audioProcessorParameterChanged (nullptr, 0, 0.5f);
    ASSERT_TRUE (pumpUntil ([] { return adjustedLines().size() > 0; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_GE (elapsed, 300u);
    EXPECT_LT (elapsed, 1000u) << "quiet, so well before the cap";
    const auto lines = adjustedLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].matchesWildcard ("*match: the plug-in was adjusted (settled after *ms) - measuring it again", false))
        << lines[0];
    // Reads the number that follows "settled after ", which is the settle's length in
    // milliseconds.
    const auto ms = lines[0].fromFirstOccurrenceOf ("settled after ", false, false).getIntValue();
    EXPECT_GE (ms, 300);
    EXPECT_FALSE (p.getMatchSnapshot().settling);
    EXPECT_FALSE (p.isTimerRunning());

    // A re-measure that keeps the held trim meanwhile.
    d.run (0.5f, 2.0f);
    // -6.02 dB is 20·log10(0.5), the trim that holdMinusSixDb set, so the re-measure kept it.
    EXPECT_EQ (d.snapshot().state, 2);
    EXPECT_NEAR (d.snapshot().trimDb, -6.02f, 0.01f);
}

TEST (MatchSettle, ContinuousActivityRemeasuresAtTheCap)
{
    ShortSettle shortSettle;
    MatchDriver d;
    d.holdMinusSixDb();
    auto& p = d.processor;

    const auto start = juce::Time::getMillisecondCounter();
    // A program change every 40 ms or so never leaves 300 ms of quiet, so only the 1000 ms cap can
    // end the settle. The 3000 ms bound stops the loop if it never does.
    while (adjustedLines().isEmpty() && juce::Time::getMillisecondCounter() - start < 3000)
    {
        p.audioProcessorChanged (nullptr, juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        pumpMessages (40);
    }
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    const auto lines = adjustedLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].matchesWildcard ("*(still reporting after *ms) - measuring it again", false)) << lines[0];
    // The capped case uses "still reporting after" in place of "settled after", and the time it
    // logs is at least the cap.
    EXPECT_GE (lines[0].fromFirstOccurrenceOf ("still reporting after ", false, false).getIntValue(), 1000);
    EXPECT_GE (elapsed, 1000u);
    EXPECT_LT (elapsed, 2500u);

    d.run (0.5f, 2.0f);
    EXPECT_EQ (d.snapshot().state, 2);
}

TEST (MatchSettle, SwitchingMatchingOffEndsTheSettleSilently)
{
    ShortSettle shortSettle;
    VantrelProcessor p;

    p.audioProcessorParameterChanged (nullptr, 0, 0.5f);
    pumpMessages (30);
    ASSERT_TRUE (p.isTimerRunning());

    // Switching off clears the flag at once, while the timer stops only on a later tick, which is
    // why the test waits for it.
    p.setPeakMatchEnabled (false);
    EXPECT_FALSE (p.getMatchSnapshot().settling);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isTimerRunning(); }, 2000));
    // The extra 200 ms leaves room for a late re-measure line to show up if the settle had not
    // really ended.
    pumpMessages (200);
    EXPECT_TRUE (adjustedLines().isEmpty());

    // While off, activity does not start a settle at all.
    p.audioProcessorParameterChanged (nullptr, 0, 0.7f);
    pumpMessages (30);
    EXPECT_FALSE (p.isTimerRunning());
}

TEST (MatchSettle, RemeasureOnRequestCancelsASettle)
{
    ShortSettle shortSettle;
    VantrelProcessor p;

    p.audioProcessorParameterChanged (nullptr, 0, 0.5f);
    pumpMessages (30);
    p.requestRemeasure();
    EXPECT_FALSE (p.getMatchSnapshot().settling);
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isTimerRunning(); }, 1000));
    // 400 ms is longer than the 300 ms of quiet, so a settle left running would have logged by
    // now.
    pumpMessages (400);
    EXPECT_TRUE (adjustedLines().isEmpty());
}

TEST (MatchSettle, WhichHostedChangesCount)
{
    using Details = juce::AudioProcessorListener::ChangeDetails;
    // Program and non-parameter state changes settle, while parameter info or latency alone do
    // not.
    struct Case
    {
        Details details;
        bool settles;
        const char* what;
    } cases[] = {
        { Details().withProgramChanged (true), true, "program" },
        { Details().withNonParameterStateChanged (true), true, "state" },
        { Details().withParameterInfoChanged (true), false, "parameter information alone" },
        { Details().withLatencyChanged (true), false, "latency alone" },
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case, so one case's settle and timer cannot carry over into
        // the next.
        VantrelProcessor p;
        p.audioProcessorChanged (nullptr, c.details);
        EXPECT_EQ (p.getMatchSnapshot().settling, c.settles) << c.what;
        pumpMessages (30);
        EXPECT_EQ (p.isTimerRunning(), c.settles) << c.what;
    }
}
