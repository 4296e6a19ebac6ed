/*
 * Checks the roll weighting: a base weight for each effect kind, multiplied by factors for a
 * plug-in, maker or family found in the roll history, then raised to a floor. It also checks
 * capRollWeights, which pulls down the largest weight in a set, and pickWeightedIndex, which draws
 * an index in proportion to the weights. Each part is tested on its own, so a failure points to
 * one step.
 */
#include "PluginTypes.h"
#include "roll/WeightedChoice.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel::test;

namespace
{
TEST (KindWeight, FavoursSoundShapingKinds)
{
    // An enum value outside the named kinds gets 0.55, the same as other.
    const std::pair<EffectKind, float> cases[] = {
        {EffectKind::reverb, 1.0f},
        {EffectKind::exotic, 1.0f},
        {EffectKind::spatial, 0.75f},
        {EffectKind::dynamics, 0.55f},
        {EffectKind::eq, 0.55f},
        {EffectKind::other, 0.55f},
        {EffectKind::mastering, 0.3f},
        {EffectKind::tools, 0.25f},
        {EffectKind::restoration, 0.25f},
        {EffectKind::analysis, 0.1f},
        {static_cast<EffectKind> (-4), 0.55f},
    };
    for (const auto& [kind, weight] : cases)
        EXPECT_EQ (kindWeight (kind), weight) << static_cast<int> (kind);
}

TEST (ComputeRollWeight, AppliesTheHistoryFactors)
{
    // The maker " Acme " matches the history entry "acme" but not "ACME". So the key made from the
    // maker is trimmed and lower-cased, and the look-up is exact.
    const auto hall = makeType ("Hall", "Fx|Reverb", " Acme ", "/p/Hall.vst3");
    const auto compressor = makeType ("Squash", "Fx|Dynamics", "", "/p/Squash.vst3");

    RollHistory empty;
    EXPECT_DOUBLE_EQ (computeRollWeight (hall, empty), 1.0);
    // The kind weight is a float, so the expected value is widened from 0.55f, not written as
    // 0.55.
    EXPECT_DOUBLE_EQ (computeRollWeight (compressor, empty), (double)0.55f);

    // the most recent of 20 keeps 3 %, position 10 of 20 keeps 25.5 %
    RollHistory h;
    for (int i = 0; i < 20; ++i)
        h.rizazaz.add ("/p/other" + juce::String (i) + ".vst3|x");
    h.rizazaz.set (0, makeRollHistoryKey (hall));
    EXPECT_DOUBLE_EQ (computeRollWeight (hall, h), 0.03);
    h.rizazaz.set (0, "/p/first.vst3|x");
    h.rizazaz.set (10, makeRollHistoryKey (hall));
    EXPECT_DOUBLE_EQ (computeRollWeight (hall, h), 0.255);

    // Position 0 is the most recent entry: 0.5, then 0.7, then 0.85 going back.
    const std::pair<int, double> makerCases[] = {{0, 0.5}, {1, 0.7}, {2, 0.85}};
    for (const auto& [position, factor] : makerCases)
    {
        RollHistory m;
        m.makers = {"x", "y", "z"};
        m.makers.set (position, "acme");
        EXPECT_DOUBLE_EQ (computeRollWeight (hall, m), factor);
    }

    const std::pair<int, double> familyCases[] = {{0, 0.55}, {1, 0.75}, {2, 0.9}};
    for (const auto& [position, factor] : familyCases)
    {
        RollHistory f;
        f.families = {"delay", "eq", "pitch"};
        f.families.set (position, "reverb");
        EXPECT_DOUBLE_EQ (computeRollWeight (hall, f), factor);
    }

    // all three at once multiply; look-ups are case-sensitive
    RollHistory all;
    all.rizazaz = {makeRollHistoryKey (hall)};
    all.makers = {"acme"};
    all.families = {"reverb"};
    // Each history list contributes its own factor, and the factors multiply with the kind weight
    // of 1.0.
    EXPECT_DOUBLE_EQ (computeRollWeight (hall, all), 0.03 * 0.5 * 0.55);
    all.makers = {"ACME"};
    EXPECT_DOUBLE_EQ (computeRollWeight (hall, all), 0.03 * 0.55);

    // an empty maker key is never looked up
    RollHistory blankMaker;
    blankMaker.makers = {""};
    EXPECT_DOUBLE_EQ (computeRollWeight (compressor, blankMaker), (double)0.55f);
}

TEST (ComputeRollWeight, IsFlooredAtOneMillionth)
{
    // The lowest weight the tables give, an analyser that is the latest plug-in, maker and family,
    // stays as it is...
    const auto meter = makeType ("Meter", "Fx|Analyzer", "acme", "/p/M.vst3");
    RollHistory h;
    h.rizazaz = {makeRollHistoryKey (meter), "k1", "k2"};
    h.makers = {"acme"};
    h.families = {"analysis"};
    // 0.1 × 0.03 × 0.5 × 0.55 gives 0.000825, which is well above the floor. That value also
    // appears in the table below, unchanged.
    EXPECT_NEAR (computeRollWeight (meter, h), 0.1f * 0.03 * 0.5 * 0.55, 1e-12);

    // ...so the floor is seen on its own.
    const std::pair<double, double> cases[] = {
        {0.0, 1.0e-6}, {-2.0, 1.0e-6}, {1.0e-300, 1.0e-6}, {9.99e-7, 1.0e-6},
        {1.0e-6, 1.0e-6}, {1.5e-6, 1.5e-6}, {0.000825, 0.000825},
    };
    // Anything below 1e-6 becomes 1e-6, including zero and negative values. Values at or above the
    // floor pass unchanged.
    for (const auto& [raw, floored] : cases)
        EXPECT_DOUBLE_EQ (floorRollWeight (raw), floored) << raw;
}

TEST (CapRollWeights, LowersTheLargestInAtMostFourPasses)
{
    // Each of the four passes sets the largest weight to 3 × the current mean. Starting from 1.0,
    // 0.01, 0.01, 0.01, the largest goes 1.0 → 0.7725 → 0.601875 → 0.47390625 → 0.3779296875,
    // while the small weights stay.
    std::vector<double> w{1.0, 0.01, 0.01, 0.01};
    capRollWeights (w);
    EXPECT_DOUBLE_EQ (w[0], 0.3779296875);
    EXPECT_DOUBLE_EQ (w[1], 0.01);

    // with at most three weights 3 x mean is at least the total: nothing changes
    for (auto few :
         {std::vector<double> {5.0}, std::vector<double> {9.0, 0.001}, std::vector<double> {100.0, 1e-6, 1e-6}})
    {
        const auto before = few;
        capRollWeights (few);
        EXPECT_EQ (few, before);
    }

    std::vector<double> none;
    capRollWeights (none);
    EXPECT_TRUE (none.empty());
}

TEST (PickWeightedIndex, EdgeCases)
{
    juce::Random random (42);
    // An empty list gives -1. When the weights add up to zero or less, as in the next two cases,
    // index 0 comes back.
    EXPECT_EQ (pickWeightedIndex ({}, random), -1);
    EXPECT_EQ (pickWeightedIndex ({0.0, 0.0}, random), 0);
    EXPECT_EQ (pickWeightedIndex ({-1.0, 0.5}, random), 0);
    for (int i = 0; i < 100; ++i)
    {
        // An entry of weight zero is never drawn, and a single weight is always drawn, however
        // small it is.
        EXPECT_EQ (pickWeightedIndex ({0.0, 1.0, 0.0}, random), 1);
        EXPECT_EQ (pickWeightedIndex ({1.0e-6}, random), 0);
    }
}

TEST (PickWeightedIndex, FollowsTheWeights)
{
    const std::vector<double> weights{1.0, 0.75, 0.55, 0.3, 0.1, 0.03};
    double total = 0.0;
    for (auto w : weights)
        total += w;

    juce::Random random (20240611);
    constexpr int draws = 200000;
    std::vector<int> counts (weights.size(), 0);
    for (int i = 0; i < draws; ++i)
        ++counts[(size_t) pickWeightedIndex (weights, random)];

    // Compares each count with its share of the draws. For example, weight 1.0 out of a total of
    // 2.73 expects about 73,260 of the 200,000 draws.
    double chiSquare = 0.0;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        const auto expected = draws * weights[i] / total;
        chiSquare += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    // 5 degrees of freedom: 40 is far beyond the 0.9999 quantile (about 25.7)
    EXPECT_LT (chiSquare, 40.0);
}

TEST (MakeRollRandom, DiffersBetweenOwnersAndCalls)
{
    // The owner's address goes into the seed, so two objects at different addresses give different
    // first values.
    int a = 0, b = 0;
    auto r1 = makeRollRandom (&a);
    auto r2 = makeRollRandom (&b);
    EXPECT_NE (r1.nextInt64(), r2.nextInt64());
}
} // namespace
