#include "WebViewChild.h"

#include <juce_core/juce_core.h>

#if ! JUCE_LINUX

namespace vantrel::platform
{
// WebView2 manages its own processes.
void guardWebViewChildProcess() {}

void keepWebViewLibrariesLoaded() {}
} // namespace vantrel::platform

#endif
