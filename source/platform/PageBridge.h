#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <memory>

namespace vantrel::platform
{
// What one evaluation in the page gave back.
struct PageScriptResult
{
    bool failed = false;   // the script threw, or the page's side of the bridge could not run it
    bool hasValue = false; // the script returned a string
    juce::String value;
};

// The page's side of script evaluation, for browsers that cannot evaluate script for us (JUCE 7's
// WebKit2GTK browser): a loopback HTTP server that serves the page and hands it our scripts.
// The page's bridge script fetches the next script, evaluates it and posts the result back; each
// result reaches its completion on the message thread, in the order the scripts were handed in.
// Every request must carry the token and name our address in its Host header.
class PageBridge
{
public:
    struct Asset
    {
        const char* data = nullptr;
        int size = 0;
        const char* mimeType = "";
    };

    // Finds an asset by its name under "/vantrel/ui/"; nothing else is ever served.
    using AssetLookup = std::function<std::optional<Asset> (const juce::String& name)>;
    using Completion = std::function<void (const PageScriptResult&)>;

    // Scripts not yet fetched beyond this count are dropped, oldest first (they never ran).
    static constexpr int maxUnfetchedScripts = 4;
    static constexpr size_t maxRequestBodyBytes = 256 * 1024;

    explicit PageBridge (AssetLookup assets);
    ~PageBridge();

    bool isRunning() const noexcept;
    int getPort() const noexcept;
    const juce::String& getToken() const noexcept;

    // "http://127.0.0.1:<port>"
    juce::String getOrigin() const;

    // The address of an asset, token included.
    juce::String getAssetAddress (const juce::String& assetName) const;

    // Message thread only. The completion is dropped, never called, when the script is dropped
    // unfetched, when the page never answers, or when the bridge is gone by the time it answers.
    void evaluate (const juce::String& script, Completion completion);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (PageBridge)
};
} // namespace vantrel::platform
