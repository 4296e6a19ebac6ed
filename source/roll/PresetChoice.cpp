/*
 * Picks a starting state for a new instance, trying in turn a vendor preset, then named programs
 * and matching .vstpreset files in random order, then randomised controls, and finally the state
 * captured at entry. An attempt counts only when the instance's state then differs from that
 * captured snapshot, and every candidate starts from it.
 */
#include "PresetChoice.h"

#include "ControlRandomiser.h"
#include "VendorPresetApplication.h"
#include "VstPresetIndex.h"
#include "WeightedChoice.h"
#include "../platform/RegularFile.h"

namespace
{
struct PresetCandidate
{
    int programIndex = -1; // 1 or more for a program, -1 for a preset file
    juce::File file;
};

juce::MemoryBlock getVst3Preset (const juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock preset;
    // An instance without a VST3 client leaves the block empty.
    withVst3Client (instance, [&] (const auto& client) { preset = client.getPreset(); });
    return preset;
}

std::vector<PresetCandidate> collectCandidates (juce::AudioPluginInstance& instance,
                                                const juce::PluginDescription& description, int programCount)
{
    std::vector<PresetCandidate> candidates;

    // Program 0 is never a candidate; it serves only as the name of the final fallback. Programs
    // named as init or default are skipped as well.
    for (int program = 1; program < programCount; ++program)
    {
        // A throw while reading one program's name drops only that program.
        try
        {
            if (! isInitOrDefaultName (getProgramNameOrFallback (instance, program)))
                candidates.push_back ({ program, {} });
        }
        catch (...)
        {
        }
    }

    // Preset files are looked for only when the instance has a VST3 client; other instances get
    // programs only.
    if (! withVst3Client (instance, [] (const auto&) {}))
        return candidates;

    juce::String classId;
    try
    {
        const auto image = getVst3Preset (instance);
        // The class ID is read from the instance's own preset image, so files are matched to the
        // exact plug-in class.
        classId = getPresetClassId (image.getData(), image.getSize());
    }
    catch (...)
    {
    }

    const auto index = getVstPresetIndex();

    if (classId.isNotEmpty())
        for (const auto& entry : index)
            if (entry.classId.equalsIgnoreCase (classId))
                candidates.push_back ({ -1, entry.file });

    // Matching by folder name against the plug-in's name is used only when neither programs nor
    // class-ID matches produced a candidate.
    if (candidates.empty())
        for (const auto& entry : index)
            if (isSameFamily (entry.folderName, description.name))
                candidates.push_back ({ -1, entry.file });

    return candidates;
}

// The answer when the candidate took, else the empty answer. The program selector's own value
// moves with every switch, so it does not count as a change of the effect's state.
PresetChoice tryCandidate (juce::AudioPluginInstance& instance, const StateSnapshot& reference,
                           const PresetCandidate& candidate, int position, int candidateCount, int programCount,
                           int programSelectorIndex)
{
    if (candidate.programIndex >= 1)
    {
        instance.setCurrentProgram (candidate.programIndex);
        const auto current = instance.getCurrentProgram();
        const auto name = getProgramNameOrFallback (instance, candidate.programIndex);

        // A current program of 0 counts as the switch not having taken.
        if (current != 0 && ! isInitOrDefaultName (name)
            && reference.differsFrom (captureStateSnapshot (instance), programSelectorIndex))
            return { true, name, candidate.programIndex, programCount, "program" };

        return {};
    }

    juce::MemoryBlock image;
    if (! vantrel::platform::loadRegularFileAsData (candidate.file, image))
        return {};

    bool loaded = false;
    // A missing client and an image the client rejects both count as failure.
    if (! withVst3Client (instance, [&] (const auto& client) { loaded = client.setPreset (image); }) || ! loaded)
        return {};

    if (reference.differsFrom (captureStateSnapshot (instance)))
        return { true, candidate.file.getFileNameWithoutExtension(), position, candidateCount, ".vstpreset" };

    return {};
}
} // namespace

PresetChoice choosePreset (juce::AudioPluginInstance& instance, const juce::PluginDescription& description,
                           double sampleRate, int blockSize)
{
    const auto reference = captureStateSnapshot (instance);
    // Clamped to at least 1, so the fallback answer never reports zero programs.
    const auto programCount = juce::jmax (1, instance.getNumPrograms());
    auto random = makeRollRandom (&instance);

    if (auto vendor = applyVendorPreset (instance, description, reference, random); vendor.chosen)
        return vendor;

    auto candidates = collectCandidates (instance, description, programCount);

    // A Fisher-Yates shuffle: each index from the end swaps with a uniformly random index at or
    // below it. With three candidates, index 2 swaps with 0..2, then index 1 with 0..1.
    for (int i = (int) candidates.size() - 1; i >= 1; --i)
        std::swap (candidates[(size_t) i], candidates[(size_t) random.nextInt (i + 1)]);

    const auto candidateCount = (int) candidates.size();
    const auto programSelectorIndex = instance.getParameters().indexOf (findProgramSelector (instance));

    for (int p = 0; p < candidateCount; ++p)
    {
        // Restoring before each try undoes the previous candidate, so every candidate is judged
        // against the untouched reference.
        restoreStateSnapshot (instance, reference);

        // A candidate that throws is skipped like one that did not take.
        try
        {
            if (auto answer = tryCandidate (instance, reference, candidates[(size_t) p], p, candidateCount,
                                              programCount, programSelectorIndex);
                answer.chosen)
                return answer;
        }
        catch (...)
        {
        }
    }

    if (auto randomised = randomiseControls (instance, reference, random, sampleRate, blockSize); randomised.chosen)
        return randomised;

    // Leaves the instance in the state captured at entry, whatever the earlier attempts left, and
    // reports it under program 0's name.
    restoreStateSnapshot (instance, reference);
    return { true, getProgramNameOrFallback (instance, 0), 0, programCount, "factory default - nothing else took" };
}
