// The calls a host makes into the processor. Vantrel runs inside somebody else's process: whatever
// a hosted effect, JUCE or the allocator throws stops here, and the call ends as a failed step.

#include "VantrelProcessor.h"

void VantrelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Left unprepared, the audio callback passes the input through.
    try
    {
        preparePlayback (sampleRate, maximumBlockSize);
    }
    catch (...)
    {
    }
}

void VantrelProcessor::releaseResources()
{
    try
    {
        releasePlayback();
    }
    catch (...)
    {
    }
}

void VantrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The effect works on the scratch buffer, or on the host's with the input kept in the scratch
    // and put back, so the host's buffer holds the input when the effect throws: the block passes
    // untouched.
    try
    {
        processAudio (buffer, midi);
    }
    catch (...)
    {
    }
}

void VantrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A save that fails leaves nothing rather than half a document.
    try
    {
        writeState (destData);
    }
    catch (...)
    {
        destData.reset();
    }
}

void VantrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (...)
    {
    }
}

juce::AudioProcessorEditor* VantrelProcessor::createEditor()
{
    try
    {
        return createEditorWindow();
    }
    catch (...)
    {
        return nullptr;
    }
}
