#include "PageAssets.h"

#include "VantrelPageAssets.h"

namespace
{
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

std::optional<vantrel::platform::PageBridge::Asset> findPageAsset (const juce::String& name)
{
    for (int i = 0; i < VantrelPageAssets::namedResourceListSize; ++i)
    {
        const auto* resource = VantrelPageAssets::namedResourceList[i];

        if (name == VantrelPageAssets::getNamedResourceOriginalFilename (resource))
        {
            int size = 0;
            const auto* data = VantrelPageAssets::getNamedResource (resource, size);
            return vantrel::platform::PageBridge::Asset { data, size, getMimeType (name) };
        }
    }

    return std::nullopt;
}
