/*
 * Captures and restores a hosted instance's state and lets the preset strategies tell whether an
 * attempt changed anything. A snapshot holds the state block, the VST3 client's preset image and
 * every parameter value, and differsFrom compares two of them. The VST3 interface is reached
 * through an ExtensionsVisitor, and the name helpers decide which program names count as initial
 * or default.
 */
#include "StateSnapshot.h"

namespace
{
bool blocksDiffer (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // An empty block on either side counts as no difference, so a state that one capture failed to
    // get does not by itself mark a change.
    return ! a.isEmpty() && ! b.isEmpty() && a != b;
}
} // namespace

bool withVst3Client (const juce::AudioPluginInstance& instance,
                     const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& use)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const std::function<void (const VST3Client&)>& u) : use (u) {}
        void visitVST3Client (const VST3Client& client) override
        {
            found = true;
            use (client);
        }

        const std::function<void (const VST3Client&)>& use;
        bool found = false;
    };

    Visitor visitor (use);
    instance.getExtensions (visitor);
    return visitor.found;
}

juce::AudioProcessorParameter* findProgramSelector (juce::AudioPluginInstance& instance)
{
    const auto programCount = instance.getNumPrograms();
    // With fewer than two programs there is nothing to switch between.
    if (programCount < 2)
        return nullptr;

    for (auto* parameter : instance.getParameters())
        if (parameter != nullptr && parameter->isDiscrete() && parameter->getNumSteps() == programCount
            && parameter->getText (0.0f, 128) == instance.getProgramName (0)
            && parameter->getText (1.0f, 128) == instance.getProgramName (programCount - 1))
            return parameter;

    return nullptr;
}

bool StateSnapshot::differsFrom (const StateSnapshot& other, int ignoredParameter) const
{
    if (blocksDiffer (state, other.state) || blocksDiffer (alternateState, other.alternateState))
        return true;

    if (parameterValues.size() != other.parameterValues.size())
        return true;

    for (size_t i = 0; i < parameterValues.size(); ++i)
        if ((int) i != ignoredParameter && std::abs (parameterValues[i] - other.parameterValues[i]) > 1.0e-4f)
            return true;

    return false;
}

StateSnapshot captureStateSnapshot (juce::AudioPluginInstance& instance)
{
    StateSnapshot snapshot;

    // A throw leaves the blocks as far as they got; the parameter values are read either way.
    try
    {
        instance.getStateInformation (snapshot.state);
        withVst3Client (instance, [&] (const auto& client) { snapshot.alternateState = client.getPreset(); });
    }
    catch (...)
    {
    }

    const auto& parameters = instance.getParameters();
    snapshot.parameterValues.reserve ((size_t) parameters.size());

    for (auto* parameter : parameters)
        snapshot.parameterValues.push_back (parameter != nullptr ? parameter->getValue() : 0.0f);

    return snapshot;
}

void restoreStateSnapshot (juce::AudioPluginInstance& instance, const StateSnapshot& snapshot)
{
    try
    {
        // Program 0 is selected before the state is set, so the restored state and not the program
        // switch decides what the instance ends in.
        instance.setCurrentProgram (0);

        // The state block wins; the VST3 preset image is used only when no state block was
        // captured.
        if (! snapshot.state.isEmpty())
            instance.setStateInformation (snapshot.state.getData(), (int) snapshot.state.getSize());
        else if (! snapshot.alternateState.isEmpty())
            withVst3Client (instance, [&] (const auto& client) { client.setPreset (snapshot.alternateState); });
    }
    catch (...)
    {
    }
}

juce::String getProgramNameOrFallback (juce::AudioProcessor& instance, int programNumber)
{
    const auto name = instance.getProgramName (programNumber).trim();
    if (name.isNotEmpty())
        return name;

    if (instance.getNumPrograms() < 2)
        return "Default state";

    // Programs are shown counted from 1, so program 0 reads "Program 1".
    return "Program " + juce::String (programNumber + 1);
}

bool isInitOrDefaultName (const juce::String& name)
{
    const auto t = name.trim();
    const auto l = t.toLowerCase();

    if (l.isEmpty())
        return true;

    bool anyLetterOrDigit = false;
    bool allDigits = true;

    for (auto p = t.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        anyLetterOrDigit = anyLetterOrDigit || juce::CharacterFunctions::isLetterOrDigit (c);
        allDigits = allDigits && juce::CharacterFunctions::isDigit (c);
    }

    // "---" has no letter or digit and "001" is all digits, so both count as default names.
    if (! anyLetterOrDigit || allDigits)
        return true;

    for (const auto* exact : { "default", "default state", "init", "initial", "initialize", "initialise" })
        if (l == exact)
            return true;

    // "init piano" and "default bank" match, while "initial pad" and "initialised" do not.
    return l.startsWith ("init ") || l.startsWith ("default ");
}
