#include "RewalkJob.h"

#include "BundleDiscovery.h"

namespace
{
// Posted to the message thread once the walk is done: the editors read the folder state again.
struct RewalkNoticeMessage
{
    juce::WeakReference<VantrelProcessor> processor;

    void operator()() const
    {
        if (auto* p = processor.get())
            p->sendChangeMessage();
    }
};
} // namespace

void RewalkJob::operator()() const { runRewalkJob (processor); }

void runRewalkJob (const juce::WeakReference<VantrelProcessor>& processor)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    auto* format = p->getVst3Format();
    if (format == nullptr)
        return;

    discoverBundles (*format);

    juce::MessageManager::callAsync (RewalkNoticeMessage { processor });
}
