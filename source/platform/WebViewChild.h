#pragma once

namespace vantrel::platform
{
// Called once at start-up of every process of ours: in the process that runs the web view for
// JUCE's browser, makes sure it ends with the program that started it.
void guardWebViewChildProcess();
} // namespace vantrel::platform
