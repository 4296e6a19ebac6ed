// getVendorPresets over makers' folders holding a few thousand preset files: the first look-up of
// an effect (the roll and prefetch jobs' warm-up on the pool thread) and every later one (the
// install's, from the cache).

#include "platform/Platform.h"
#include "roll/VendorPresetFinders.h"

#include <benchmark/benchmark.h>

namespace
{
// Sets the count per product: 1,000 ".nksf" and 1,000 ".vpreset" files, 500 ".xps" files (even
// numbers only), and a Goodhertz collection of 10 sections × 100 = 1,000 presets.
constexpr int filesPerMaker = 1000;

// An ".xps" bank holding two "Preset" elements, named "Preset <number>-0" and "Preset <number>-1",
// each giving "Midside Matrix" as its plug-in.
juce::String wavesBank (int number)
{
    juce::String bank ("<?xml version=\"1.0\"?>\n<PresetChunk>\n");
    for (int i = 0; i < 2; ++i)
        bank << "<Preset Name=\"Preset " << number << "-" << i << "\"><PresetHeader><PluginName>Midside Matrix"
             << "</PluginName></PresetHeader><PresetData Setup=\"SETUP_A\"><Parameters Type=\"RealWorld\">"
             << "0.5 0.25 1 * 12 -3 0.75 0 1 0.5</Parameters></PresetData></Preset>\n";
    return bank + "</PresetChunk>\n";
}

// Each maker's folders with 1,000 files for one product, and other products beside it, written
// once per process; the platform's vendor folders point at them from then on.
void useLargeVendorTree()
{
    // A function-local static, so the tree is written only on the first call; every later call in
    // the process reuses the same folders.
    static const auto folders = []
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vantrel-bench-vendor");
        // Clears whatever an earlier run left under the root, so each process starts from exactly
        // the files written below.
        root.deleteRecursively();

        const vantrel::platform::VendorPresetFolders f { root.getChildFile ("ProgramData"),
                                                         root.getChildFile ("AppData"),
                                                         root.getChildFile ("Program Files (x86)"),
                                                         root.getChildFile ("Users") };

        const auto arturia = f.allUsersApplicationData.getChildFile ("Arturia");
        const auto valhalla = f.userApplicationData.getChildFile ("Valhalla DSP, LLC");
        const auto waves = f.programFilesX86.getChildFile ("Waves/Data/Presets");

        // Only "Midside Matrix" matches the described effect; "Other Product" supplies as many
        // files that the finders walk past or must skip.
        for (const auto& product : { juce::String ("Midside Matrix"), juce::String ("Other Product") })
        {
            for (int i = 0; i < filesPerMaker; ++i)
            {
                // Groups files 100 to a bank, so there are 10 banks per product; for example, i =
                // 345 gives "Bank 3/Preset 345".
                const auto bank = "Bank " + juce::String (i / 100);
                const auto name = "Preset " + juce::String (i);

                const auto nks = arturia.getChildFile (product + "/Third Party/Native Instruments/presets")
                                     .getChildFile (bank)
                                     .getChildFile (name + ".nksf");
                nks.getParentDirectory().createDirectory();
                nks.replaceWithText ("RIFF");

                const auto list = valhalla.getChildFile (product).getChildFile (bank).getChildFile (name + ".vpreset");
                list.getParentDirectory().createDirectory();
                list.replaceWithText ("<V mix=\"0.5\"/>");

                // Waves files only for even i: 500 per product, each with two presets from
                // wavesBank.
                if (i % 2 == 0)
                {
                    const auto xps = waves.getChildFile (product).getChildFile (bank).getChildFile (name + ".xps");
                    xps.getParentDirectory().createDirectory();
                    xps.replaceWithText (wavesBank (i));
                }
            }
        }

        // Ten sections of 100 presets named "Preset s-i"; values mix string and number entries, as
        // the collection reader must accept both.
        juce::String json ("{ \"MM3X\": { \"sections\": [");
        for (int s = 0; s < 10; ++s)
        {
            json << (s > 0 ? ", " : "") << "{ \"presets\": [";
            for (int i = 0; i < filesPerMaker / 10; ++i)
                json << (i > 0 ? ", " : "") << "{ \"name\": \"Preset " << s << "-" << i
                     << "\", \"values\": { \"width\": \"0.5\", \"mode\": \"mid\", \"3\": 0.25 } }";
            json << "] }";
        }
        const auto collection = f.allUsersApplicationData.getChildFile ("Goodhertz/MM3X/PBPresets.json");
        collection.getParentDirectory().createDirectory();
        collection.replaceWithText (json + "] } }");
        return f;
    }();

    // Runs on every call, not only the first, so each benchmark installs the override even when
    // the static tree already exists.
    vantrel::platform::overrideVendorPresetFolders (folders);
}

// Names all four makers so every maker's finder is tried; only the path varies with number, giving
// each number its own effect.
juce::PluginDescription describeMatrix (int number)
{
    juce::PluginDescription d;
    d.manufacturerName = "Arturia Valhalla Waves Goodhertz";
    d.name = "Midside Matrix";
    d.fileOrIdentifier = "/bench/Midside Matrix " + juce::String (number) + ".vst3";
    return d;
}

// Every iteration asks about an effect not seen before, so every one walks and parses.
void BM_VendorPresetsFirstLookUp (benchmark::State& state)
{
    useLargeVendorTree();
    // Static, so numbers keep rising across benchmark runs in one process and no look-up repeats
    // an earlier effect.
    static int number = 0;
    size_t presets = 0;

    for (auto _ : state)
        presets = getVendorPresets (describeMatrix (++number)).size();

    // Reports the preset count of the last look-up, as a check that the tree was found at all.
    state.counters["presets"] = (double) presets;
}
BENCHMARK (BM_VendorPresetsFirstLookUp)->Unit (benchmark::kMillisecond);

void BM_VendorPresetsFromTheCache (benchmark::State& state)
{
    useLargeVendorTree();
    const auto effect = describeMatrix (0);
    // The first call fills the cache before timing, so the loop measures only cached look-ups.
    size_t presets = getVendorPresets (effect).size();

    for (auto _ : state)
        presets = getVendorPresets (effect).size();

    state.counters["presets"] = (double) presets;
}
BENCHMARK (BM_VendorPresetsFromTheCache)->Unit (benchmark::kMicrosecond);
} // namespace
