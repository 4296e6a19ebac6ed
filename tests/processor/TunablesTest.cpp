/*
 * Tests readMatchTunables, which turns the VANTREL_MATCH variables into MatchTunables with
 * defaults, clamping and fallbacks, and checks that VantrelProcessor takes them up when
 * constructed. Each test first unsets every variable in allVariables through CleanEnvironment, so
 * values left in the process environment cannot leak in. It then sets only what it checks through
 * ScopedEnv.
 */
#include "TestSupport.h"
#include "processor/Tunables.h"
#include "processor/VantrelProcessor.h"

using vantrel::test::ScopedEnv;

namespace
{
// A table row: the variable to set, its text, a check on the result, and the outcome printed on
// failure.
struct TunableCase
{
    const char* variable;
    const char* value;
    std::function<bool (const MatchTunables&)> holds;
    const char* expectation;
};

// CleanEnvironment unsets only the names listed here.
const char* allVariables[] = { "VANTREL_MATCH", "VANTREL_PEAK_MATCH", "VANTREL_MATCH_WINDOW_MS",
                               "VANTREL_MATCH_FADE_MS", "VANTREL_MATCH_FLOOR_DB", "VANTREL_MATCH_MIN_DB",
                               "VANTREL_MATCH_MAX_DB", "VANTREL_MATCH_SETTLE_MS", "VANTREL_MATCH_SETTLE_CAP_MS" };

struct CleanEnvironment
{
    CleanEnvironment()
    {
        for (auto* v : allVariables)
            unsetenv (v);
    }
};

// Absolute tolerance, 1e-6 unless given.
bool near (double a, double b, double tolerance = 1.0e-6) { return std::abs (a - b) <= tolerance; }
} // namespace

TEST (Tunables, DefaultsWhenNothingIsSet)
{
    CleanEnvironment clean;
    const auto t = readMatchTunables();
    EXPECT_TRUE (t.peakMatchEnabled);
    EXPECT_DOUBLE_EQ (t.matchWindowSeconds, 1.5);
    EXPECT_DOUBLE_EQ (t.fadeMs, 300.0);
    // As gains, 0.001 is -60 dB, 0.0630957 about -24 dB and 15.848932 about +24 dB.
    EXPECT_NEAR (t.floorGain, 0.001f, 1.0e-7);
    EXPECT_NEAR (t.minGain, 0.0630957f, 1.0e-6);
    EXPECT_NEAR (t.maxGain, 15.848932f, 1.0e-4);
    EXPECT_EQ (t.settleMs, 3000);
    EXPECT_EQ (t.settleCapMs, 12000);
}

TEST (Tunables, EachVariableIsParsedAndClamped)
{
    // Values outside a range are clamped to it. Text that is not a number ends at the lower bound,
    // like 50 ms and 10 ms do. A floor of -110 or -200 dB gives gain 0, while 0 dB is cut to -20
    // dB. The settle cap of 10 is raised to the default settle of 3000 ms. VANTREL_MATCH is
    // trimmed, so " 0 " turns matching off while "no" does not. VANTREL_PEAK_MATCH applies when
    // VANTREL_MATCH is unset.
    const TunableCase cases[] = {
        { "VANTREL_MATCH_WINDOW_MS", "50", [] (auto& t) { return near (t.matchWindowSeconds, 0.1); }, "0.1 s" },
        { "VANTREL_MATCH_WINDOW_MS", "45000", [] (auto& t) { return near (t.matchWindowSeconds, 30.0); }, "30 s" },
        { "VANTREL_MATCH_WINDOW_MS", "abc", [] (auto& t) { return near (t.matchWindowSeconds, 0.1); }, "0.1 s" },
        { "VANTREL_MATCH_WINDOW_MS", "2500", [] (auto& t) { return near (t.matchWindowSeconds, 2.5); }, "2.5 s" },
        { "VANTREL_MATCH_FADE_MS", "-10", [] (auto& t) { return near (t.fadeMs, 0.0); }, "0 ms" },
        { "VANTREL_MATCH_FADE_MS", "9000", [] (auto& t) { return near (t.fadeMs, 5000.0); }, "5000 ms" },
        { "VANTREL_MATCH_FLOOR_DB", "-110", [] (auto& t) { return t.floorGain == 0.0f; }, "floor gain 0" },
        { "VANTREL_MATCH_FLOOR_DB", "0", [] (auto& t) { return near (t.floorGain, 0.1); }, "-20 dB" },
        { "VANTREL_MATCH_FLOOR_DB", "-200", [] (auto& t) { return t.floorGain == 0.0f; }, "-120 dB is 0" },
        { "VANTREL_MATCH_MIN_DB", "-80", [] (auto& t) { return near (t.minGain, 0.001, 1.0e-7); }, "-60 dB" },
        { "VANTREL_MATCH_MIN_DB", "6", [] (auto& t) { return near (t.minGain, 1.0); }, "0 dB" },
        { "VANTREL_MATCH_MAX_DB", "-3", [] (auto& t) { return near (t.maxGain, 1.0); }, "0 dB" },
        { "VANTREL_MATCH_MAX_DB", "80", [] (auto& t) { return near (t.maxGain, 1000.0, 1.0e-2); }, "60 dB" },
        { "VANTREL_MATCH_SETTLE_MS", "10", [] (auto& t) { return t.settleMs == 200; }, "200 ms" },
        { "VANTREL_MATCH_SETTLE_MS", "99999", [] (auto& t) { return t.settleMs == 60000; }, "60000 ms" },
        { "VANTREL_MATCH_SETTLE_MS", "x", [] (auto& t) { return t.settleMs == 200; }, "200 ms" },
        { "VANTREL_MATCH_SETTLE_CAP_MS", "10", [] (auto& t) { return t.settleCapMs == 3000; }, "raised to settle" },
        { "VANTREL_MATCH_SETTLE_CAP_MS", "500000", [] (auto& t) { return t.settleCapMs == 120000; }, "120000" },
        { "VANTREL_MATCH", " 0 ", [] (auto& t) { return ! t.peakMatchEnabled; }, "off" },
        { "VANTREL_MATCH", "no", [] (auto& t) { return t.peakMatchEnabled; }, "on" },
        { "VANTREL_PEAK_MATCH", "0", [] (auto& t) { return ! t.peakMatchEnabled; }, "off by fallback" },
    };

    for (const auto& c : cases)
    {
        // Cleared again for each row, so one case's variable cannot affect the next.
        CleanEnvironment clean;
        ScopedEnv env (c.variable, juce::String (c.value));
        EXPECT_TRUE (c.holds (readMatchTunables())) << c.variable << "=" << c.value << " should give " << c.expectation;
    }
}

TEST (Tunables, MatchWinsOverPeakMatchAndCapFollowsSettle)
{
    CleanEnvironment clean;
    {
        ScopedEnv a ("VANTREL_MATCH", juce::String ("1"));
        ScopedEnv b ("VANTREL_PEAK_MATCH", juce::String ("0"));
        // VANTREL_MATCH decides when both are set, even against a PEAK_MATCH of 0.
        EXPECT_TRUE (readMatchTunables().peakMatchEnabled);
    }
    {
        ScopedEnv a ("VANTREL_MATCH_SETTLE_MS", juce::String ("5000"));
        ScopedEnv b ("VANTREL_MATCH_SETTLE_CAP_MS", juce::String ("500"));
        const auto t = readMatchTunables();
        EXPECT_EQ (t.settleMs, 5000);
        // A cap below settle is raised to settle: 500 becomes 5000.
        EXPECT_EQ (t.settleCapMs, 5000);
    }
}

TEST (Tunables, TheProcessorReadsThemAtConstruction)
{
    CleanEnvironment clean;
    ScopedEnv a ("VANTREL_PEAK_MATCH", juce::String ("0"));
    ScopedEnv b ("VANTREL_MATCH_WINDOW_MS", juce::String ("45000"));
    ScopedEnv c ("VANTREL_MATCH_FLOOR_DB", juce::String ("-110"));

    VantrelProcessor processor;
    EXPECT_FALSE (processor.isPeakMatchEnabled());
    // With peak matching off, the snapshot reports matching disabled as well.
    EXPECT_FALSE (processor.getMatchSnapshot().enabled);
    // 45000 ms is clamped to 30 s on the way into the processor.
    EXPECT_DOUBLE_EQ (processor.getMatchWindowSeconds(), 30.0);
    EXPECT_EQ (processor.getFloorGain(), 0.0f);
}
