/*
 * Builds and appends the scan trace: the file path comes from an environment variable, each record
 * is one line of "|"-separated key=value fields, and a batch of lines is appended in a single
 * call.
 */
#include "ScanTrace.h"

#include "Classification.h"

juce::String getScanTraceFilePath()
{
    return juce::SystemStats::getEnvironmentVariable ("VANTREL_SCAN_TRACE_FILE", {}).trim();
}

void appendScanTraceLines (const juce::String& traceFilePath, const juce::StringArray& lines)
{
    if (traceFilePath.isEmpty() || lines.isEmpty())
        return;

    // A relative path is taken from the working directory rather than handed to juce::File as is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (traceFilePath);
    // No byte-order mark is written and every "\n" becomes CR LF, so a batch adds whole lines to
    // what earlier runs left.
    file.appendText (lines.joinIntoString ("\n") + "\n", false, false, "\r\n");
}

juce::String formatTypeTraceLine (const juce::PluginDescription& type)
{
    return "name=" + type.name + "|manufacturer=" + type.manufacturerName + "|category=" + type.category +
           "|instrument=" + (type.isInstrument ? "1" : "0") +
           "|inputs=" + juce::String (type.numInputChannels) +
           "|outputs=" + juce::String (type.numOutputChannels);
}

juce::String formatSelectedTraceLine (const juce::PluginDescription& type)
{
    // The family is the name of the kind that classifyEffect derives from the plug-in's name and
    // category.
    return "SELECTED name=" + type.name + "|category=" + type.category +
           "|family=" + getEffectKindName (classifyEffect (type.name, type.category));
}

juce::String formatPresetTraceLine (const juce::String& pluginName, const juce::String& presetName, int index,
                                    int count)
{
    return "PRESET plugin=" + pluginName + "|preset=" + presetName + "|index=" + juce::String (index) +
           "|of=" + juce::String (count);
}
