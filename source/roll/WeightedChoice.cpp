#include "WeightedChoice.h"

namespace
{
constexpr double weightFloor = 1.0e-6;
constexpr double capFactor = 3.0;
constexpr int capPasses = 4;

double makerFactor (int position)
{
    return position == 0 ? 0.5 : (position == 1 ? 0.7 : 0.85);
}
double familyFactor (int position)
{
    return position == 0 ? 0.55 : (position == 1 ? 0.75 : 0.9);
}
} // namespace

float kindWeight (EffectKind kind)
{
    switch (kind)
    {
        case EffectKind::reverb:
        case EffectKind::delay:
        case EffectKind::modulation:
        case EffectKind::distortion:
        case EffectKind::pitch:
        case EffectKind::filter:
        case EffectKind::exotic:
            return 1.0f;
        case EffectKind::spatial:
            return 0.75f;
        case EffectKind::mastering:
            return 0.3f;
        case EffectKind::tools:
        case EffectKind::restoration:
            return 0.25f;
        case EffectKind::analysis:
            return 0.1f;
        case EffectKind::dynamics:
        case EffectKind::eq:
        case EffectKind::other:
            break;
    }
    return 0.55f;
}

double computeRollWeight (const juce::PluginDescription& description, const RollHistory& history)
{
    const auto kind = classifyEffect (description.name, description.category);
    auto weight = static_cast<double> (kindWeight (kind));

    if (const auto r = history.rizazaz.indexOf (makeRollHistoryKey (description)); r >= 0)
        weight *= r / (double)juce::jmax (history.rizazaz.size(), 1) * 0.45 + 0.03;

    if (const auto maker = makeMakerKey (description); maker.isNotEmpty())
        if (const auto r = history.makers.indexOf (maker); r >= 0)
            weight *= makerFactor (r);

    if (const auto r = history.families.indexOf (getEffectKindName (kind)); r >= 0)
        weight *= familyFactor (r);

    return juce::jmax (weight, weightFloor);
}

void capRollWeights (std::vector<double>& weights)
{
    if (weights.empty())
        return;

    for (int pass = 0; pass < capPasses; ++pass)
    {
        double sum = 0.0;
        for (const auto w : weights)
            sum += w;
        if (sum <= 0.0)
            return;

        const auto cap = capFactor * sum / (double)weights.size();
        bool lowered = false;
        for (auto& w : weights)
        {
            if (w > cap)
            {
                w = cap;
                lowered = true;
            }
        }
        if (!lowered)
            return;
    }
}

int pickWeightedIndex (const std::vector<double>& weights, juce::Random& random)
{
    if (weights.empty())
        return -1;

    double sum = 0.0;
    for (const auto w : weights)
        sum += w;
    if (sum <= 0.0)
        return 0;

    auto x = random.nextDouble() * sum;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        x -= weights[i];
        if (x <= 0.0)
            return (int)i;
    }
    return (int)weights.size() - 1;
}

juce::Random makeRollRandom (const void* owner)
{
    return juce::Random ((juce::int64) reinterpret_cast<std::uintptr_t> (owner) ^
                         juce::Time::getHighResolutionTicks());
}

int countEligibleRizazaz()
{
    // Stands in until the catalogue exists: nothing catalogued and no walk yet.
    return -1;
}
