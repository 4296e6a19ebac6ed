/*
 * Runs the web view child guard once when the library loads, then gives hosts a new processor on
 * each call.
 */
#include "platform/WebViewChild.h"
#include "processor/VantrelProcessor.h"

namespace
{
// A namespace-scope initialiser, so the guard runs at load rather than waiting for a host's call.
const bool webViewChildGuarded = [] {
    vantrel::platform::guardWebViewChildProcess();
    return true;
}();
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the returned processor.
    return new VantrelProcessor();
}
