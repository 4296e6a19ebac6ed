/*
 * Picks the controls of a hosted plug-in to randomise, draws new values for them, and keeps the
 * draw only if an offline measurement passes. Each parameter's name and ID are reduced to
 * lower-case alphanumeric keys. A key that hits an exclusion word leaves the parameter alone, a
 * musical keyword makes it musical, and anything else is neutral. randomiseControls restores the
 * reference state before each of up to three attempts, sets the chosen parameters inside change
 * gestures, then measures. On failure it restores the reference again.
 */
#include "ControlRandomiser.h"

#include "processor/OfflineMeasurement.h"

namespace
{
// Up to 12 musical parameters are kept, in the order the plug-in lists them; neutral ones only top
// the selection up to 4.
constexpr size_t maxSelected = 12;
constexpr size_t minSelected = 4;
constexpr int maxTries = 3;

bool containsAny (const juce::String& key, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (key.contains (word))
            return true;
    return false;
}

bool equalsAny (const juce::String& key, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (key == word)
            return true;
    return false;
}

// Keys have already been through makeParameterKey, so words are matched with no spaces or
// punctuation. "gain" and "level" are excluded only when bare or joined to an output-like word:
// "outputgain" is excluded, while "lowgain" passes here and is then musical.
bool isExcludedKey (const juce::String& key)
{
    if (containsAny (key, { "volume", "makeup", "trim", "compensat", "ceiling" }))
        return true;

    if (equalsAny (key, { "output", "out", "master" }))
        return true;

    if (containsAny (key, { "gain", "level" })
        && (equalsAny (key, { "gain", "level" }) || containsAny (key, { "output", "master", "main", "global", "auto" })))
        return true;

    if (containsAny (key, { // switching and routing
                            "bypass", "polarity", "invert", "mute", "solo", "listen", "audition", "delta",
                            "monitor", "external", "keyinput", "sidechainsource",
                            // processing quality
                            "oversampl", "quality", "latency",
                            // metering and analysis
                            "analyz", "analys", "metering",
                            // the effect's own interface
                            "display", "zoom", "window", "theme", "skin", "tooltip", "scroll", "undo", "preset",
                            "program", "randomi", "guisize", "guiscale", "uiscale" }))
        return true;

    return equalsAny (key, { "gui", "meter", "view", "scale" });
}

// Discrete and boolean parameters get a uniform value. Continuous ones get a uniform value in a
// quarter of draws (nextDouble at or above 0.75), and otherwise one in [0.3, 0.8) of the
// normalised range.
float drawValue (juce::AudioProcessorParameter& parameter, juce::Random& random)
{
    if (parameter.isDiscrete() || parameter.isBoolean())
        return random.nextFloat();

    if (random.nextDouble() >= 0.75)
        return random.nextFloat();

    return (float) (0.3 + 0.5 * random.nextDouble());
}
} // namespace

// For example, "Pre-Delay (ms)" becomes "predelayms".
juce::String makeParameterKey (const juce::String& text)
{
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

bool hasMusicalKeyword (const juce::String& key)
{
    if (containsAny (key, { "gain", "level" }) || key == "q")
        return true;

    return containsAny (key, { "drive",    "dist",      "satur",    "crunch",    "fuzz",     "tone",      "colour",
                               "color",    "character", "warm",     "texture",   "grit",     "bite",      "crush",
                               "bit",      "noise",     "freq",     "cutoff",    "reson",    "emphasis",  "band",
                               "slope",    "tilt",      "mix",      "blend",     "wet",      "dry",       "amount",
                               "depth",    "intensity", "strength", "time",      "decay",    "size",      "room",
                               "hall",     "plate",     "predelay", "diffus",    "damp",     "width",     "spread",
                               "feedback", "regen",     "repeat",   "echo",      "rate",     "speed",     "lfo",
                               "mod",      "wave",      "shape",    "phase",     "sync",     "thresh",    "ratio",
                               "attack",   "release",   "knee",     "comp",      "type",     "mode",      "algorithm",
                               "model",    "style",     "curve",    "voice",     "pitch",    "detune",    "formant",
                               "harmonic", "octave",    "semitone", "punch",     "focus",    "presence",  "air" });
}

// Exclusion is checked on both keys before any musical test, so an excluded ID overrides a musical
// name. Empty keys are skipped.
ParameterRole classifyParameter (const juce::String& name, const juce::String& parameterId)
{
    const juce::String keys[] = { makeParameterKey (name), makeParameterKey (parameterId) };

    for (const auto& key : keys)
        if (key.isNotEmpty() && isExcludedKey (key))
            return ParameterRole::leaveAlone;

    for (const auto& key : keys)
        if (key.isNotEmpty() && hasMusicalKeyword (key))
            return ParameterRole::musical;

    return ParameterRole::neutral;
}

// Only hosted parameters expose an ID; the empty result is skipped by classifyParameter.
juce::String getParameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return {};
}

ParameterRole classifyParameterForRandomising (juce::AudioProcessorParameter& parameter,
                                               const juce::AudioProcessorParameter* bypassParameter)
{
    // The bypass parameter is recognised by address.
    if (&parameter == bypassParameter || ! parameter.isAutomatable() || parameter.isMetaParameter())
        return ParameterRole::leaveAlone;

    return classifyParameter (parameter.getName (128), getParameterId (parameter));
}

std::vector<juce::AudioProcessorParameter*> selectParametersToRandomise (juce::AudioPluginInstance& instance)
{
    const auto* bypass = instance.getBypassParameter();
    std::vector<juce::AudioProcessorParameter*> selection, neutral;

    for (auto* parameter : instance.getParameters())
    {
        if (parameter == nullptr)
            continue;

        switch (classifyParameterForRandomising (*parameter, bypass))
        {
            case ParameterRole::musical: selection.push_back (parameter); break;
            case ParameterRole::neutral: neutral.push_back (parameter); break;
            case ParameterRole::leaveAlone: break;
        }
    }

    // resize keeps the first 12 musical parameters in getParameters order.
    if (selection.size() > maxSelected)
        selection.resize (maxSelected);

    // Example: 2 musical and 5 neutral parameters give 4 in all, the 2 musical plus the first 2
    // neutral.
    for (auto* parameter : neutral)
    {
        if (selection.size() >= minSelected)
            break;
        selection.push_back (parameter);
    }

    return selection;
}

void setParameterWithGesture (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    parameter.endChangeGesture();
}

// An invalid result or silent input cannot be judged, so it passes. Output that is non-finite, or
// more than 16 times the input RMS, fails. Near-silent output (at or below 0.001 of input) fails
// only when the latency is shorter than the measured length.
bool isMeasurementSane (const MeasurementResult& result, int hostedLatency, int measuredLength)
{
    if (! result.valid || result.inputRms <= 0.0)
        return true;

    if (! std::isfinite (result.outputRms) || result.outputRms > 16.0 * result.inputRms)
        return false;

    if (hostedLatency >= measuredLength)
        return true;

    return result.outputRms > 0.001 * result.inputRms;
}

PresetChoice randomiseControls (juce::AudioPluginInstance& instance, const StateSnapshot& reference,
                                juce::Random& random, double sampleRate, int blockSize)
{
    const auto selection = selectParametersToRandomise (instance);
    if (selection.empty())
        return {};

    // For example, a block size of 512 gives 8192 samples; any block size below 64 counts as 64.
    const auto measuredLength = 16 * juce::jmax (64, blockSize);

    for (int attempt = 0; attempt < maxTries; ++attempt)
    {
        // Restoring first means each attempt starts from the reference, not from the previous
        // draw.
        restoreStateSnapshot (instance, reference);

        try
        {
            for (auto* parameter : selection)
                setParameterWithGesture (*parameter, drawValue (*parameter, random));
        }
        catch (...)
        {
            // A throw while setting values ends all attempts and falls through to the final
            // restore.
            break;
        }

        // If the state is unchanged after setting, the parameters had no effect, and further
        // attempts would not either.
        if (! reference.differsFrom (captureStateSnapshot (instance)))
            break;

        const auto result = measurePluginOffline (instance, sampleRate, blockSize);

        // The returned choice is only a label for the randomised state; the parameter values stay
        // set on the instance.
        if (isMeasurementSane (result, instance.getLatencySamples(), measuredLength))
            return { true, "Randomised", 0, 1, "randomised controls" };
    }

    // Reached after three failed measurements, an exception or an unchanged state; the instance is
    // left as the reference.
    restoreStateSnapshot (instance, reference);
    return {};
}
