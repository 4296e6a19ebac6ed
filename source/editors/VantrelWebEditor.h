#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "PageProtocol.h"

class VantrelProcessor;

// The default editor: a browser filled by our page, which draws the whole interface and talks to
// the window only through a poll every 60 ms. The hosted effect's own editor lies over the page,
// in the slot that the page reserves for it.
class VantrelWebEditor : public juce::AudioProcessorEditor,
                         public juce::ChangeListener,
                         public juce::Timer
{
public:
    explicit VantrelWebEditor (VantrelProcessor& processorToUse);
    ~VantrelWebEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    static juce::WebBrowserComponent::Options makeBrowserOptions();

    //==============================================================================
    // The hosted effect's editor
    void createHostedEditor();
    void deleteHostedEditor();
    void checkHostedEditorSize();
    void placeHostedEditorInSlot (juce::Rectangle<int> slot);
    void showHostedEditorAbovePage();

    void chooseScanFolder();
    void onScanFolderChosen (const juce::FileChooser& chooser);
    void forwardSpaceToHost();

    //==============================================================================
    // The page protocol (WebEditorProtocol.cpp)
    juce::var buildStateJson() const;
    juce::String buildPollScript() const;
    void handlePageAnswer (const juce::String& answer);
    void carryOutPageAnswer (const vantrel::page::PageAnswer& answer);

    // The script of this tick's poll: the last one again while nothing it is made of has changed,
    // which spares building the same document sixteen times a second.
    const juce::String& getPollScript();

    //==============================================================================
    juce::AudioProcessorEditor* getHostedEditor() const noexcept { return hostedEditor.get(); }
    juce::Rectangle<int> getSlotRect() const noexcept { return slotRect; }
    juce::Point<int> getHostedSize() const noexcept { return hostedSize; }
    bool isFolderChooserOpen() const noexcept { return folderChooser != nullptr; }
    const juce::String& getPageAddress() const noexcept { return pageAddress; }
    juce::WebBrowserComponent& getBrowser() noexcept { return browser; }

    // Where the page is loaded from: VANTREL_UI_URL when set, else our own page, plus the build stamp.
    static juce::String buildPageAddress (const juce::String& customAddress);

private:
    vantrel::page::PollInputs readPollInputs() const;
    static juce::var buildStateJson (const vantrel::page::PollInputs& inputs);
    static juce::String buildPollScript (const vantrel::page::PollInputs& inputs);

    // Logs how long the whole close took; declared first so it outlives the browser's teardown.
    struct CloseTimer
    {
        ~CloseTimer();
        double startMs = 0.0;
    };

    CloseTimer closeTimer;
    VantrelProcessor& processor;
    juce::WebBrowserComponent browser;
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::int64 hostedSerial = 0;
    juce::Point<int> hostedSize;
    juce::Rectangle<int> slotRect;
    void* hostedWindowParent = nullptr; // the native window that the hosted editor's own window is a child of
    int tickCount = 0;
    double lastHostSpaceMs = 0.0;
    double constructedMs = 0.0;
    bool pageAnswered = false;
    juce::Point<int> pageContentSize; // the last content size that the page asked for
    juce::String pageAddress;
    vantrel::page::PollInputs lastPollInputs;
    juce::String lastPollScript;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelWebEditor)
};
