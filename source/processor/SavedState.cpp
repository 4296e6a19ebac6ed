#include "VantrelProcessor.h"

void VantrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("VANTREL_STATE");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", peakMatchEnabled.load() ? 1 : 0);
    copyXmlToBinary (root, destData);
}

void VantrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("VANTREL_STATE"))
        return;

    if (auto* match = xml->getChildByName ("PEAK_MATCH"))
        peakMatchEnabled.store (match->getIntAttribute ("on", 1) != 0);
}

void VantrelProcessor::startPendingRestore() {}
