#pragma once

namespace vantrel::platform
{
// Called once at start-up of every process of ours: in the process that runs the web view for
// JUCE's browser, makes sure it ends with the program that started it.
void guardWebViewChildProcess();

// Called after a browser was made: the web view's libraries that JUCE has loaded into this process
// stay loaded until it ends. JUCE closes them when its last browser goes, while threads that they
// started may still run their code.
void keepWebViewLibrariesLoaded();
} // namespace vantrel::platform
