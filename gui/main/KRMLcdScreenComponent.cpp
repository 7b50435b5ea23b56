/*
 * Turns three kinds of events into text on two label lines: library events, GUI messages and the
 * controller's display message. The constructor registers for all of them and the destructor takes
 * back the same registrations. A preset name or a text line replaces the upper line alone and
 * leaves the lower one standing, while import results and the controller's text replace both.
 * Fixed texts go through setLine, which stops a scroll; text lines and controller text go through
 * setScrollingLine.
 */
#include "gui/main/KRMLcdScreenComponent.h"

#include "gui/main/KRMMainPanelIds.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "presets/VeltrumPreset.h"
#include "presets/VeltrumPresetManager.h"
#include "tables/KRMProductNames.h"

namespace VELTRUM
{
namespace
{
// Registered and not acted on.
constexpr int kIgnoredMessages[] = { 9, 34 };
// The constructor and destructor both walk this list, so an id added here also needs a branch in
// handleGuiMessage.
constexpr int kHandledMessages[] = { KRMLcdScreenComponent::kMidiImportedMessage,
                                     KRMLcdScreenComponent::kRexImportedMessage,
                                     KRMLcdScreenComponent::kTextLineMessage };
constexpr float kLineAlpha = 0.8f;

// The REX importer's status codes.
constexpr int kRexOk = 0, kRexPartial = 4, kRexLibraryFirst = 7, kRexLibraryLast = 9;

// The controller's text of a display message: from word 1 on, at most the
// length the header gives and what a kernel message can carry, up to its
// first zero byte.
juce::String displayText (const int* words)
{
    // Word 0 is the header, which leaves the other words, four bytes each, for text. The shift is
    // done unsigned so that a header with its top bit set does not give a negative length. A
    // header of 0x00200000, for example, gives 32 bytes.
    constexpr int kMostBytes = (VJKernelMessage::kMaxWords - 1) * 4;
    const int length = juce::jlimit (0, kMostBytes, (int) (((juce::uint32) words[0]) >> 16));
    const auto* bytes = reinterpret_cast<const char*> (words + 1);
    int end = 0;
    while (end < length && bytes[end] != 0)
        ++end;
    // The bytes are checked first because the controller's text may not be UTF-8. A lone 0xE9
    // fails the check and becomes the single character U+00E9 below.
    if (juce::CharPointer_UTF8::isValidString (bytes, end))
        return juce::String::fromUTF8 (bytes, end);
    juce::String latin1; // not UTF-8: one character per byte
    // The cast through uint8 matters where char is signed: 0xE9 would otherwise turn into a
    // negative number instead of 233.
    for (int i = 0; i < end; ++i)
        latin1 += juce::String::charToString ((juce::juce_wchar) (juce::uint8) bytes[i]);
    return latin1;
}
} // namespace

KRMLcdScreenComponent::KRMLcdScreenComponent (VJGuiInterface* gui, KRMPresetFilterManager* filterManager)
    : mGui (gui), mFilterManager (filterManager)
{
    auto* look = KRMLookAndFeel::getInstance();
    const auto font = (look != nullptr ? look->mDisplayFont : juce::Font()).withHeight (kFontHeight);
    mLine1 = std::make_unique<KRMLcdScreenLabel> ("Screen", kProductLine + " " + kVersionText);
    mLine2 = std::make_unique<KRMLcdScreenLabel> ("Screen", juce::String());
    for (auto* line : { mLine1.get(), mLine2.get() })
    {
        line->setJustificationType (juce::Justification::centred);
        line->setFont (font);
        line->setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (kLineAlpha));
        line->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*line);
    }
    // Only the pointer is taken here; the product line stays up until a rename or save event
    // arrives.
    if (mFilterManager != nullptr)
        mPreset = mFilterManager->getCurrentPreset();
    if (mGui != nullptr)
    {
        for (int id : kIgnoredMessages)
            mGui->addGuiMessageListener (id, this);
        for (int id : kHandledMessages)
            mGui->addGuiMessageListener (id, this);
        mGui->addKernelListener (panelids::kDisplayTextMessage, this);
    }
    if (mFilterManager != nullptr)
        mFilterManager->addListener (this);
}

KRMLcdScreenComponent::~KRMLcdScreenComponent()
{
    // The listener lists hold plain pointers to this object, so it leaves them before its labels
    // are destroyed.
    if (mFilterManager != nullptr)
        mFilterManager->removeListener (this);
    if (mGui != nullptr)
    {
        mGui->removeKernelListener (panelids::kDisplayTextMessage, this);
        for (int id : kHandledMessages)
            mGui->removeGuiMessageListener (id, this);
        for (int id : kIgnoredMessages)
            mGui->removeGuiMessageListener (id, this);
    }
}

void KRMLcdScreenComponent::setAlternateColours (bool on)
{
    const auto colour = (on ? juce::Colours::black : juce::Colours::white).withAlpha (kLineAlpha);
    mLine1->setColour (juce::Label::textColourId, colour);
    mLine2->setColour (juce::Label::textColourId, colour);
}

void KRMLcdScreenComponent::resized()
{
    // At a height of 40 the upper line spans 2 to 22 and the lower one 20 to 40, so they share two
    // pixel rows.
    const int w = getWidth(), half = getHeight() / 2;
    mLine1->setBounds (0, 2, w, half);
    mLine2->setBounds (0, half, w, half);
}

void KRMLcdScreenComponent::presetFilterManagerChanged (int event, int, int, void* pointer)
{
    // The library renamed or saved a preset: its name shows.
    if (event != VeltrumPresetManager::kEventNameChanged && event != VeltrumPresetManager::kEventSaved)
        return;
    // The cast is unchecked: both events must carry a VeltrumPreset or null. On null the old text
    // stays while getShownPreset returns null.
    mPreset = static_cast<VeltrumPreset*> (pointer);
    if (mPreset != nullptr)
        mLine1->setLine (mPreset->getName());
}

void KRMLcdScreenComponent::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (message == nullptr)
        return;
    // Values the message does not carry read as 0, so the branches below can ask for any index
    // from 0 up without checking the count.
    const auto ints = [message] (int n) { return n < message->intCount ? (int) message->ints[n] : 0; };
    if (id == kMidiImportedMessage && message->intCount >= 1)
    {
        // The values -1 aside, ints of { 0, 3, 4, 8 } show "3/4 - 8 mes" on the lower line.
        if (ints (0) == -1)
            return showLines ("Import Midi Error", "File not Supported...");
        return showLines ("Import Midi OK",
                          juce::String (ints (1)) + "/" + juce::String (ints (2)) + " - " + juce::String (ints (3)) + " mes");
    }
    if (id == kRexImportedMessage && message->intCount >= 1)
    {
        // Statuses 7 to 9 blame the library; whatever matches no test, such as 5 or 10, falls
        // through to the unsupported-file text.
        const int status = ints (0);
        if (status == kRexOk)
            return showLines ("Import Rex OK", {});
        if (status == kRexPartial)
            return showLines ("Import Rex Warning", "Loop is partially loaded");
        if (status >= kRexLibraryFirst && status <= kRexLibraryLast)
            return showLines ("Import Rex Error", "Rex Lib not loaded");
        return showLines ("Import Rex Error", "File not Supported...");
    }
    if (id == kTextLineMessage)
    {
        // The line may come as a string or as a file, whose full path is then shown. Only the
        // first entry counts, and a message with neither leaves the display as it was.
        juce::String text;
        if (auto* strings = dynamic_cast<VJGuiMessageWithMultipleString*> (message); strings != nullptr && ! strings->strings.isEmpty())
            text = strings->strings[0];
        else if (auto* files = dynamic_cast<VJGuiMessageWithMultipleFilename*> (message); files != nullptr && ! files->files.isEmpty())
            text = files->files.getReference (0).getFullPathName();
        else
            return;
        // The prompt mark is part of the text and takes one of the 16 characters, so a prompt of
        // 16 characters already scrolls.
        mLine1->setScrollingLine ((ints (1) == 1 ? ">" : "") + text);
    }
}

void KRMLcdScreenComponent::handleKernelMessage (int id, const int* words)
{
    if (id != panelids::kDisplayTextMessage || words == nullptr)
        return;
    // Text without a line break fills the upper line and empties the lower one. Of "A\nB\nC" the
    // lower line gets "B\nC", which setScrollingLine cuts to "B".
    const auto text = displayText (words);
    mLine1->setScrollingLine (text.upToFirstOccurrenceOf ("\n", false, false));
    mLine2->setScrollingLine (text.fromFirstOccurrenceOf ("\n", false, false));
}

void KRMLcdScreenComponent::showLines (const juce::String& line1, const juce::String& line2)
{
    mLine1->setLine (line1);
    mLine2->setLine (line2);
}
} // namespace VELTRUM
