#pragma once

#include "platform/PageBridge.h"

// Our page, embedded in the binary: index.html, its style sheet and scripts, and bridge.js.
std::optional<vantrel::platform::PageBridge::Asset> findPageAsset (const juce::String& name);
