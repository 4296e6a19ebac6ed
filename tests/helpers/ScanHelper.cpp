// A second process for the catalogue and crash-safety tests. It shares the settings folder of the
// test that starts it (HOME is inherited) and does one thing:
//   ScanHelper enumerate <bundle> [save]   enumerates (or looks up) a bundle: "types=N fromCatalogue=B"
//   ScanHelper enumerate-each <bundle>...  the same for each bundle in turn, saving after each
//   ScanHelper catalogue                   loads the catalogue: one "path|modTime|type names" line each
//   ScanHelper quarantined <bundle>        "quarantined=B"

#include "HelperProcess.h"
#include "roll/Catalogue.h"
#include "roll/Quarantine.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int enumerate (const juce::String& bundle, bool save)
{
    bool fromCatalogue = false;
    const auto types = getBundleTypes (bundle, fromCatalogue, {});

    if (save)
    {
        const juce::ScopedLock sl (getCatalogueLock());
        saveCatalogue();
    }

    std::cout << "types=" << types.size() << " fromCatalogue=" << (fromCatalogue ? 1 : 0) << std::endl;
    return 0;
}

int enumerateEach (const juce::StringArray& bundles)
{
    for (const auto& bundle : bundles)
        enumerate (bundle, true);

    return 0;
}

int listCatalogue()
{
    const juce::ScopedLock sl (getCatalogueLock());
    loadCatalogue();

    for (const auto& [path, entry] : getCatalogue())
    {
        juce::StringArray names;

        for (const auto& type : entry.types)
            names.add (type.name);

        std::cout << path << "|" << entry.modTimeMs << "|" << names.joinIntoString (",") << std::endl;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    leaveNoCoreFile();

    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::String command (argc > 1 ? argv[1] : "");
    const juce::String bundle (juce::CharPointer_UTF8 (argc > 2 ? argv[2] : ""));

    if (command == "enumerate" && bundle.isNotEmpty())
        return enumerate (bundle, argc > 3 && juce::String (argv[3]) == "save");

    if (command == "enumerate-each")
    {
        juce::StringArray bundles;

        for (int i = 2; i < argc; ++i)
            bundles.add (juce::CharPointer_UTF8 (argv[i]));

        return enumerateEach (bundles);
    }

    if (command == "catalogue")
        return listCatalogue();

    if (command == "quarantined" && bundle.isNotEmpty())
    {
        std::cout << "quarantined=" << (isQuarantined (bundle) ? 1 : 0) << std::endl;
        return 0;
    }

    std::cerr << "usage: ScanHelper enumerate <bundle> [save] | enumerate-each <bundle>... | catalogue | quarantined <bundle>" << std::endl;
    return 2;
}
