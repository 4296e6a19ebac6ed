#include "../processor/VantrelProcessor.h"
#include "ScanFolders.h"

ScanFolderSnapshot VantrelProcessor::getScanFolderSnapshot() const { return {}; }

void VantrelProcessor::setScanFolders (const juce::StringArray&, bool) {}

void VantrelProcessor::rewalkFolders() {}

void VantrelProcessor::startRewalkJob() {}
