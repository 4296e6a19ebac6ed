/*
 * Serves the page files compiled into the binary to the web view's resource provider. A request
 * path under the page folder has its query dropped. Its file name is then matched exactly against
 * the embedded resource list, and the answer carries the file's bytes and a MIME type chosen by
 * extension. getOwnPageAddress builds the address of index.html under the provider's root.
 */
#include "PageAssets.h"

#include "VantrelPageAssets.h"

namespace
{
const juce::String pageFolder = "/vantrel/ui/";

const char* getMimeType (const juce::String& name)
{
    if (name.endsWithIgnoreCase (".html"))
        return "text/html; charset=utf-8";
    if (name.endsWithIgnoreCase (".css"))
        return "text/css; charset=utf-8";
    if (name.endsWithIgnoreCase (".js"))
        return "text/javascript; charset=utf-8";
    if (name.endsWithIgnoreCase (".svg"))
        return "image/svg+xml";

    return "application/octet-stream";
}
} // namespace

std::optional<juce::WebBrowserComponent::Resource> findPageAsset (const juce::String& path)
{
    // Drops any query, so "/vantrel/ui/index.html?plugin=1" is looked up as "index.html"; the name
    // comparison below is exact and case-sensitive.
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);

    if (! withoutQuery.startsWith (pageFolder))
        return std::nullopt;

    const auto name = withoutQuery.substring (pageFolder.length());

    for (int i = 0; i < VantrelPageAssets::namedResourceListSize; ++i)
    {
        const auto* resource = VantrelPageAssets::namedResourceList[i];

        if (name == VantrelPageAssets::getNamedResourceOriginalFilename (resource))
        {
            int size = 0;
            const auto* data = reinterpret_cast<const std::byte*> (VantrelPageAssets::getNamedResource (resource, size));
            // The bytes are copied into the Resource's vector; an unknown extension is served as
            // application/octet-stream.
            return juce::WebBrowserComponent::Resource { { data, data + size }, getMimeType (name) };
        }
    }

    return std::nullopt;
}

juce::String getOwnPageAddress()
{
    // substring (1) removes the folder's leading slash before it is appended to the provider root.
    return juce::WebBrowserComponent::getResourceProviderRoot() + pageFolder.substring (1) + "index.html?plugin=1";
}
