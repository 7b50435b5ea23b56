/*
 * Arranges the drum strips in four columns, beside an edit view in the edit modes, and paints a
 * picture or a playable pad grid behind them. setViewMode is the hub for mode changes: it stores
 * the mode, marks the edited drum, then runs layoutDrums for positions and updateDrumVisibility
 * for what shows. Headers fold columns by sliding them out, with one timer per header to update
 * the strips afterwards. Pad presses, play messages and MIDI notes set flash levels, which a timer
 * makes visible through repaints and which paint itself lowers.
 */
#include "gui/studio/KRMStudioView.h"

#include "gui/studio/KRMIntMessage.h"
#include "gui/studio/KRMMixerChannels.h"
#include "gui/widgets/KRMArtImage.h"
#include "platform/KRMDialogs.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
constexpr int kBackgroundChoice = 2415, kSkin = 2421, kSecondHalfId = 2504, kShowAllId = 3205;
constexpr int kDrumKindFirst = KRMParameterIds::kDrumKindFirst;
constexpr int kPlayMessage = 6, kSelectDrumMessage = 11, kCopySwapMessage = 17, kReleaseMessage = 21;
// Note 60 is drum 0, so note 64 lights drum 4.
constexpr int kFirstNote = 60;
constexpr int kHalfHeaders[2] = { 4, 5 };
const juce::Colour kHeaderBar { 36, 47, 87 };
const juce::Colour kDots { 93, 119, 136 };

// Rows of a column: y and height by row, full and compact.
constexpr int kRowY[4] = { 26, 115, 205, 295 }, kRowH[4] = { 80, 81, 81, 80 };
// Two compact rows fill the space of one full row: rows 0 and 1 span 26 to 70 + 36 = 106, just as
// full row 0 spans 26 to 26 + 80 = 106. A change to one table therefore has to be matched in the
// other, and in the dotted lines of paintOverChildren.
constexpr int kCompactY[8] = { 26, 70, 115, 160, 205, 250, 295, 340 };
constexpr int kCompactH[8] = { 35, 36, 36, 36, 36, 36, 36, 35 };

// STAND-IN(frame): KRMInstrumentEditView, drum editors (nobody this wave).
std::unique_ptr<juce::Component> makeDrumEditView()
{
    return std::make_unique<juce::Component> ("KRMInstrumentEditView");
}
} // namespace

KRMStudioView::KRMStudioView (VJGuiInterface* gui, void* timer, void* context, KRMPresetChunkManager* chunkManager,
                              KRMPresetManager* presetManager, KRMPresetFilterManager* filterA,
                              KRMPresetFilterManager* filterB)
    : UIEventSender (gui, timer, context), mPresetManager (presetManager), mFilterA (filterA), mFilterB (filterB)
{
    if (mFilterA != nullptr)
        mProject = dynamic_cast<KRMPreset*> (mFilterA->getCurrentPreset());
    if (auto* m = midi())
        for (int n = 0; n < kDrums; ++n)
            m->addNoteListener (this, kFirstNote + n);

    // JUCE puts later children in front, so column 0 lies over column 1 and column 2 over column
    // 3. kAllEdit relies on this: there each pair shares one place, and the front column is only
    // about half as high, which leaves the lower strips of the back column in reach.
    for (int c : { 1, 3, 2, 0 })
    {
        mColumns[(size_t) c] = std::make_unique<juce::Component>();
        // The column itself takes no clicks, only its children do, so a press between the strips
        // falls through to the page behind.
        mColumns[(size_t) c]->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*mColumns[(size_t) c]);
    }
    if (mGui != nullptr)
    {
        mGui->addGuiMessageListener (kPlayMessage, this);
        for (int d = 0; d < kDrums; ++d)
            mGui->addParameterListener (kDrumKindFirst + d, this);
        for (int id : { kSecondHalfId, mixer::kCurrentDrum, mixer::kCurrentVolume, mixer::kCurrentPan })
            mGui->addParameterListener (id, this);
    }
    // Pointer events over the drum strips reach this view too (mouseMove
    // highlights the drum under the pointer).
    for (auto& c : mColumns)
        c->addMouseListener (this, true);

    for (int d = 0; d < kDrums; ++d)
    {
        mDrumViews[(size_t) d] = std::make_unique<KRMMiniDrumView> (gui, d, timer, context, filterB, filterA, chunkManager,
                                                                  presetManager, this);
        // Strips are added without being shown; updateDrumVisibility decides later which of them
        // appear.
        mColumns[(size_t) (d / 4)]->addChildComponent (*mDrumViews[(size_t) d]);
    }
    mEditView = makeDrumEditView();
    addChildComponent (*mEditView);

    mBackground = mGui != nullptr ? (int) mGui->getParameter (kBackgroundChoice) : kPictureBackground;

    for (int h = 0; h < kHeaders; ++h)
    {
        KRMSwitchImages images;
        images.slots[KRMSwitchImages::kNormal] = art::picture (art::kStudioHeader, h, 0);
        images.slots[KRMSwitchImages::kNormalOn] = art::picture (art::kStudioHeader, h, 1);
        mHeaders[(size_t) h] = std::make_unique<VJSwitchButton> (gui, -1, images);
        mHeaders[(size_t) h]->setClickingTogglesState (true);
        mHeaders[(size_t) h]->addListener (this);
        // A header that is on means its column is unfolded, so the page starts with the columns
        // open.
        mHeaders[(size_t) h]->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (*mHeaders[(size_t) h]);
    }
    layoutDrums();

    if (mGui != nullptr)
    {
        mSecondHalf = mGui->getParameter (kSecondHalfId) == 1.0f;
        mShowAll = mGui->getParameter (kShowAllId) > 0.0f;
        mGui->addParameterListener (kSkin, this);
        mHiddenMode = mGui->getParameter (kSkin) == 1.0f;
    }
}

KRMStudioView::~KRMStudioView()
{
    if (auto* m = midi())
        for (int n = 0; n < kDrums; ++n)
            m->removeNoteListener (this, kFirstNote + n);
    // Passing false stops the slides where they are instead of moving the columns to their end
    // positions.
    mAnimator.cancelAllAnimations (false);
    // This loop takes kFadeTimer to be the highest timer id; a new timer with a higher id would
    // not be stopped here.
    for (int id = 0; id <= kFadeTimer; ++id)
        stopTimer (id);
    for (auto& c : mColumns)
        c->removeMouseListener (this);
    if (mGui != nullptr)
    {
        mGui->removeGuiMessageListener (kPlayMessage, this);
        for (int d = 0; d < kDrums; ++d)
            mGui->removeParameterListener (kDrumKindFirst + d, this);
        // kSkin belongs in this list too, although the constructor registers it apart from the
        // others, at its end.
        for (int id : { kSecondHalfId, mixer::kCurrentDrum, mixer::kCurrentVolume, mixer::kCurrentPan, kSkin })
            mGui->removeParameterListener (id, this);
    }
    // The strips were handed a pointer to this view, so they are destroyed here while its other
    // members still exist.
    for (auto& view : mDrumViews)
        view.reset();
}

VeltrumMidiManager* KRMStudioView::midi() const
{
    // Null without a hub, or when its MIDI manager is of another type; callers test the result
    // before they add or remove note listeners.
    return mGui != nullptr ? dynamic_cast<VeltrumMidiManager*> (mGui->getMidiManager()) : nullptr;
}

//==============================================================================
void KRMStudioView::setViewMode (int mode, int drum)
{
    // This must look at mViewMode before the new mode is stored below, because the fade runs only
    // on a change between kEmpty and kHalf, in either direction. Level 0 makes paint start with
    // the old picture in full.
    if (mBackground == kPictureBackground && ((mViewMode == kEmpty && mode == kHalf) || (mViewMode == kHalf && mode == kEmpty)))
    {
        mFadeLevel = 0.0f;
        startTimer (kFadeTimer, kFadeMs);
    }
    mViewMode = mode;
    if (isEditMode())
    {
        for (int i = 0; i < kDrums; ++i)
        {
            // A drum of -1 means the currently selected one, which is what callers pass when only
            // the layout changes.
            const bool edited = i == (drum == -1 ? mSelectedDrum : drum);
            mDrumViews[(size_t) i]->setEditState (edited);
            mDrumViews[(size_t) i]->setHighlighted (edited);
        }
        mEditView->setVisible (true);
    }
    else
    {
        mEditView->setVisible (false);
    }
    layoutDrums();
    updateDrumVisibility();
    repaint();
}

void KRMStudioView::setSecondHalf (bool on)
{
    if (on == mSecondHalf)
        return;
    mSecondHalf = on;
    // The mode keeps its edit state across the switch: an edit mode goes to kHalfEdit, anything
    // else to kHalf.
    setViewMode (isEditMode() ? kHalfEdit : kHalf, -1);
}

void KRMStudioView::setShowAll (bool on)
{
    if (on == mShowAll)
        return;
    mShowAll = on;
    setViewMode (isEditMode() ? kHalfEdit : kHalf, -1);
}

void KRMStudioView::setCurrentProject (KRMPreset* preset)
{
    mProject = preset;
    if (preset != nullptr)
        for (auto& view : mDrumViews)
            view->setCurrentProject (preset);
    repaint();
}

//==============================================================================
void KRMStudioView::resized()
{
    // These are only starting bounds. layoutDrums has to run afterwards to put columns and headers
    // where the present mode wants them; in kEmpty it returns before touching the columns, so
    // there these bounds stay.
    for (auto& c : mColumns)
        c->setBounds (0, 0, kContainerWidth, getHeight());
    for (int h = 0; h < kHeaders; ++h)
        mHeaders[(size_t) h]->setTopLeftPosition (kColumnPitch * h + kMargin, 4);
    layoutDrums();
    mEditView->setBounds (kContainerWidth, 4, getWidth() - 383, getHeight() - 8);
}

void KRMStudioView::layoutDrums()
{
    const int w = getWidth(), H = getHeight();
    // The first three positions count from the left edge, while the last is tied to the right edge
    // and follows the page width. Half and edit modes use x[0] and x[3] for their two visible
    // groups and leave the middle free.
    const int x[4] = { 0, kColumnPitch, 2 * kColumnPitch, w - kColumnWidth - 2 * kMargin - 1 };
    // The two pair headers are hidden first in every mode; only the kAllEdit branch shows them
    // again.
    for (int h : kHalfHeaders)
        mHeaders[(size_t) h]->setVisible (false);
    if (mViewMode == kEmpty)
    {
        for (int c = 0; c < 4; ++c)
            mHeaders[(size_t) c]->setVisible (false);
        return;
    }
    if (isHalfMode())
    {
        // Columns 0 and 1 hold drums 0 to 7, columns 2 and 3 the drums from 8 on. The chosen pair
        // goes to the outer places, and the other pair is parked in the two middle places with its
        // headers hidden.
        const int first = mSecondHalf ? 2 : 0, hidden = mSecondHalf ? 0 : 2;
        mHeaders[(size_t) first]->setVisible (true);
        mHeaders[(size_t) first]->setTopLeftPosition (5, 4);
        mColumns[(size_t) first]->setBounds (x[0], 0, kContainerWidth, H);
        mHeaders[(size_t) first + 1]->setVisible (true);
        mHeaders[(size_t) first + 1]->setTopLeftPosition (kColumnPitch * 3 + 5, 4);
        mColumns[(size_t) first + 1]->setBounds (x[3], 0, kContainerWidth, H);
        mHeaders[(size_t) hidden]->setVisible (false);
        mHeaders[(size_t) hidden + 1]->setVisible (false);
        mColumns[(size_t) hidden]->setBounds (x[1], 0, kContainerWidth, H);
        mColumns[(size_t) hidden + 1]->setBounds (x[2], 0, kContainerWidth, H);
    }
    else if (mViewMode == kAll)
    {
        for (int c = 0; c < 4; ++c)
        {
            mHeaders[(size_t) c]->setVisible (true);
            mHeaders[(size_t) c]->setTopLeftPosition (kColumnPitch * c + 5, 4);
            mColumns[(size_t) c]->setBounds (x[c], 0, kContainerWidth, H);
        }
    }
    else
    {
        for (int c = 0; c < 4; ++c)
        {
            mHeaders[(size_t) c]->setVisible (false);
            // Columns 0 and 1 share the left place, 2 and 3 the right one. The even column ends at
            // H / 2 + kTop so that it does not cover the odd column's strips below. Drum 5, for
            // example, is in column 1 at compact row 5, y 250.
            mColumns[(size_t) c]->setBounds (c < 2 ? x[0] : x[3], 0, kContainerWidth, c % 2 == 0 ? H / 2 + kTop : H);
        }
        mHeaders[4]->setVisible (true);
        mHeaders[4]->setTopLeftPosition (5, 4);
        mHeaders[5]->setVisible (true);
        mHeaders[5]->setTopLeftPosition (kColumnPitch * 3 + 5, 4);
    }
    for (int d = 0; d < kDrums; ++d)
    {
        auto& view = *mDrumViews[(size_t) d];
        const bool compact = mViewMode == kAllEdit;
        view.setCompact (compact);
        if (compact)
            view.setBounds (kMargin, kCompactY[d % 8], kColumnWidth, kCompactH[d % 8]);
        else
            view.setBounds (kMargin, kRowY[d % 4], kColumnWidth, kRowH[d % 4]);
    }
}

void KRMStudioView::updateDrumVisibility()
{
    for (int d = 0; d < kDrums; ++d)
    {
        auto& view = *mDrumViews[(size_t) d];
        view.setSelected (isEditMode() && d == mSelectedDrum);
        // The two tests differ exactly when the drum is in the shown half: with mSecondHalf set,
        // drum 3 gives true != true and hides, drum 10 gives false != true and shows. mShowAll
        // overrides this.
        const bool inHalf = mShowAll || (d < 8) != mSecondHalf;
        // In kAllEdit the four column headers are hidden, so a state left over from another mode
        // must not hide strips. Folding there works by moving the columns alone.
        const bool headerOn = mViewMode == kAllEdit || mHeaders[(size_t) (d / 4)]->getToggleState();
        view.setVisible (mViewMode != kEmpty && inHalf && headerOn);
    }
}

//==============================================================================
void KRMStudioView::buttonClicked (juce::Button* button)
{
    for (int h = 0; h < kHeaders; ++h)
        if (button == mHeaders[(size_t) h].get())
            return fold (h, button->getToggleState());
}

void KRMStudioView::fold (int header, bool open)
{
    const int H = getHeight();
    const auto slide = [this] (juce::Component& c, juce::Rectangle<int> to) {
        // The real component moves, not a proxy image; it starts fast and slows to a stop.
        mAnimator.animateComponent (&c, to, 1.0f, kFoldSlideMs, false, 15.0, 0.0);
    };
    if (header < 4)
    {
        auto& c = *mColumns[(size_t) header];
        const int x = c.getX();
        // The start bounds are set outright, so a slide that interrupts another still begins from
        // a known place. Opening runs from y -H with height 0 to y 0 with height H, and closing
        // runs the other way.
        c.setBounds (open ? juce::Rectangle<int> (x, -H, kContainerWidth, 0) : juce::Rectangle<int> (x, 0, kContainerWidth, H));
        // Strips have to be visible before they slide in. On closing, hiding them is left to the
        // timer below, so that they can still be seen as the column leaves. The timer's id is the
        // header's index.
        if (open)
            updateDrumVisibility();
        startTimer (header, kFoldTimerMs);
        slide (c, open ? juce::Rectangle<int> (x, 0, kContainerWidth, H) : juce::Rectangle<int> (x, -H, kContainerWidth, 0));
        return;
    }
    // Headers 4 and 5 each fold a pair, columns 0 and 1 or columns 2 and 3. The open bounds below
    // must match those that layoutDrums gives in kAllEdit.
    const int firstColumn = header == 4 ? 0 : 2;
    auto& first = *mColumns[(size_t) firstColumn];
    auto& second = *mColumns[(size_t) firstColumn + 1];
    const int x = first.getX();
    if (open)
    {
        first.setBounds (x, -H, kContainerWidth, 0);
        second.setBounds (x, -H, kContainerWidth, 0);
        updateDrumVisibility();
    }
    else
    {
        first.setBounds (x, 0, kContainerWidth, H / 2 + kTop);
        second.setBounds (x, 0, kContainerWidth, H);
    }
    startTimer (header, kFoldTimerMs);
    slide (first, open ? juce::Rectangle<int> (x, 0, kContainerWidth, H / 2 + kTop)
                       : juce::Rectangle<int> (x, kTop - H / 2, kContainerWidth, 0));
    slide (second, open ? juce::Rectangle<int> (x, 0, kContainerWidth, H) : juce::Rectangle<int> (x, -H, kContainerWidth, 0));
}

void KRMStudioView::timerCallback (int id)
{
    // Fold timers fire once: they bring the strips in line with the header states and stop.
    if (id >= 0 && id < kHeaders)
    {
        updateDrumVisibility();
        stopTimer (id);
    }
    else if (id == kFlashTimer)
    {
        // This tick only asks for a repaint; paint lowers the flash levels and stops the timer
        // once all are 0.
        repaint();
    }
    else if (id == kFadeTimer)
    {
        // Steps of 0.1 take the fade from 0 to 1 in about ten ticks, and the tick after that stops
        // the timer.
        if (mFadeLevel < 1.0f)
        {
            mFadeLevel += 0.1f;
            repaint();
        }
        else
        {
            stopTimer (kFadeTimer);
        }
    }
}

//==============================================================================
void KRMStudioView::mouseMove (const juce::MouseEvent& event)
{
    // Events also come from the strips, with positions relative to them, so they are converted to
    // page coordinates first.
    const auto e = event.getEventRelativeTo (this);
    const int w = getWidth(), x = e.x, y = e.y;
    const int row = (y - kTop) / (kRowHeight + kRowGap);
    const bool middle = 184 < x && x < w - 184;
    int drum = row;
    switch (mViewMode)
    {
        case kHalf:
        // Right-hand rows continue the count by 4: row 2 on the right is drum 6, or 14 once the
        // second half adds 8 below. The middle belongs to no strip and gives -1.
        case kHalfEdit: drum = middle ? -1 : row + (x >= w - 184 ? 4 : 0); break;
        case kAll: drum = row + (x > kColumnPitch ? 4 * (x / kColumnPitch) : 0); break;
        case kAllEdit: drum = middle ? -1 : (y - kTop) / (kCompactRowHeight + kRowGap) + (x >= w - 184 ? 8 : 0); break;
        default: break;
    }
    // The test for 0 keeps -1 as it is; highlightDrum then matches no strip and clears the
    // highlight on each of them.
    if (drum >= 0 && mSecondHalf && ! mShowAll)
        drum += 8;
    highlightDrum (drum, true);
}

bool KRMStudioView::onPageArea (const juce::MouseEvent& e) const
{
    if (e.eventComponent == this)
        return true;
    for (auto& c : mColumns)
        if (e.eventComponent == c.get())
            return true;
    return false;
}

void KRMStudioView::mouseDown (const juce::MouseEvent& event)
{
    // The mouse listener on the columns also delivers presses made on the strips inside them;
    // onPageArea drops those, so that working a strip's control neither opens the menu nor plays a
    // pad.
    if (mViewMode == kHalfEdit || mViewMode == kAll || mViewMode == kAllEdit || ! onPageArea (event))
        return;
    if (event.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        const char* items[] = { "No Background", "Ostrovan", "Marlune" };
        // Item ids start at 1 because JUCE menus keep 0 for a menu closed without a choice. Such a
        // result leaves the background as it is.
        for (int i = 0; i < 3; ++i)
            menu.addItem (i + 1, items[i], true, mBackground == i + 1);
        const int chosen = platform::dialogs::showMenu (menu);
        if (chosen < 1 || chosen > 3)
            return;
        if (mGui != nullptr)
            mGui->changeParameter (VJGuiInterface::kChangeValue, kBackgroundChoice, (float) chosen, false, false, false);
        // Set directly, since this class does not register for changes of kBackgroundChoice.
        mBackground = chosen == 2 ? kPictureBackground : chosen == 3 ? kPadGridBackground : kNoBackground;
        repaint();
        return;
    }
    if (mBackground != kPadGridBackground || mHiddenMode)
        return;
    const auto e = event.getEventRelativeTo (this);
    const int row = (e.y - kTop) / (kRowHeight + kRowGap);
    int column;
    // In kEmpty the pads fill the page at the full column pitch. In kHalf they sit between the
    // strips at half that pitch, hence the factor 2: x = 177 + kColumnPitch gives column 2, and in
    // row 1 that is drum 1 + 4 * 2 = 9.
    if (mViewMode == kEmpty)
        column = (e.x - kMargin) / kColumnPitch;
    else if (e.x < kColumnPitch || e.x > 544)
        return;
    else
        column = (int) (2.0f * (float) (e.x - 177) / (float) kColumnPitch);
    const int drum = row + 4 * column;
    if (drum < 0 || drum >= kDrums)
        return;
    // Remembered so that mouseUp releases the pad that was pressed, even if the pointer has moved
    // elsewhere by then. -1 means no pad is held.
    mPressedPad = drum;
    sendIntMessage (mGui, kPlayMessage, { drum, 127 }, true);
}

void KRMStudioView::mouseUp (const juce::MouseEvent&)
{
    if (mPressedPad == -1)
        return;
    sendIntMessage (mGui, kReleaseMessage, { mPressedPad }, true);
    mPressedPad = -1;
}

//==============================================================================
void KRMStudioView::flash (int drum, float level)
{
    // The drum may come from a message or from a note minus kFirstNote, so it can lie outside the
    // array.
    if (drum < 0 || drum >= kDrums)
        return;
    mFlash[(size_t) drum] = level;
    // A running timer is left alone; restarting it with each hit would put off the next tick.
    if (! isTimerRunning (kFlashTimer))
        startTimer (kFlashTimer, kFlashMs);
}

void KRMStudioView::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (id == kPlayMessage && message != nullptr && message->intCount >= 1)
        flash (message->ints[0], 1.0f);
}

void KRMStudioView::noteActivity (int note, bool)
{
    if (! isVisible() || mBackground != kPadGridBackground)
        return;
    // When all headers of the page are open, paint has no folded column to light up, so the flash
    // is skipped. kEmpty and kHalf never count as open here, and their pads flash on each note.
    const bool allOpen = (mViewMode == kAll && mHeaders[0]->getToggleState() && mHeaders[1]->getToggleState()
                          && mHeaders[2]->getToggleState() && mHeaders[3]->getToggleState())
                         || (mViewMode == kHalfEdit && mHeaders[mSecondHalf ? 2u : 0u]->getToggleState()
                             && mHeaders[mSecondHalf ? 3u : 1u]->getToggleState())
                         || (mViewMode == kAllEdit && mHeaders[4]->getToggleState() && mHeaders[5]->getToggleState());
    if (! allOpen)
        flash (note - kFirstNote, 0.9f);
}

void KRMStudioView::parameterChanged (int id, float value)
{
    // The offset from kDrumKindFirst is the drum's index, so this range has to be tested before
    // the single ids below.
    if (id >= kDrumKindFirst && id < kDrumKindFirst + kDrums)
    {
        mDrumViews[(size_t) (id - kDrumKindFirst)]->drumKindChanged (id - kDrumKindFirst);
        return;
    }
    switch (id)
    {
        case mixer::kCurrentDrum:
            mSelectedDrum = mixer::currentDrumOf (value);
            // The mode stays the same, so no fade starts; the call moves the edit marks to the new
            // drum and refreshes the layout.
            setViewMode (mViewMode, mSelectedDrum);
            break;
        case mixer::kCurrentVolume:
        case mixer::kCurrentPan:
        {
            // The current-volume and current-pan parameters do not say which drum they mean, so it
            // is read from kCurrentDrum at this moment.
            const int d = mGui != nullptr ? mixer::currentDrumOf (mGui->getParameter (mixer::kCurrentDrum)) : 0;
            if (id == mixer::kCurrentVolume)
                mDrumViews[(size_t) d]->setVolume (value);
            else
                mDrumViews[(size_t) d]->setPan (value);
            break;
        }
        case kSecondHalfId: updateDrumVisibility(); break;
        case kSkin:
            mHiddenMode = (int) value == 1;
            repaint();
            break;
        default: break;
    }
}

//==============================================================================
void KRMStudioView::copyInstrumentTo (int drum)
{
    if (mCopySource == -1)
        return;
    sendIntMessage (mGui, kCopySwapMessage, { 2, 3, mCopySource, drum }, false);
    // The source is cleared after one use, so a further copy needs a new source.
    mCopySource = -1;
}

void KRMStudioView::editToggled (int drum, bool on)
{
    if (! on)
        return setViewMode (mShowAll ? kAll : kHalf, -1);
    if (mGui != nullptr)
    {
        mGui->changeParameter (VJGuiInterface::kChangeValue, mixer::kCurrentDrum, mixer::currentDrumValue (drum), true,
                               false, false);
        sendIntMessage (mGui, kSelectDrumMessage, { drum }, false);
    }
    // The drum is passed on explicitly, so the edit marks do not depend on mSelectedDrum having
    // been updated by the parameter change above.
    setViewMode (mShowAll ? kAllEdit : kHalfEdit, drum);
}

void KRMStudioView::highlightDrum (int drum, bool on)
{
    for (int i = 0; i < kDrums; ++i)
        mDrumViews[(size_t) i]->setHighlighted (i == drum && on);
}

void KRMStudioView::drumChanged (int)
{
    if (mFilterA != nullptr)
    {
        auto* current = dynamic_cast<KRMPreset*> (mFilterA->getCurrentPreset());
        // Handing the project to each strip is done only if the filter's current preset is a
        // different object from the one held.
        if (current != mProject)
            setCurrentProject (current);
    }
}

//==============================================================================
void KRMStudioView::paint (juce::Graphics& g)
{
    const int w = getWidth();
    if (mHiddenMode && mViewMode != kAll)
    {
        g.drawImageAt (mHiddenPicture.get(), 188, 0);
        return;
    }
    if (mBackground == kNoBackground)
        return;
    if (mBackground == kPictureBackground)
    {
        if (mViewMode != kEmpty && mViewMode != kHalf)
            return;
        const auto& current = (mViewMode == kEmpty ? mBackgroundB : mBackgroundA).get();
        auto& other = mViewMode == kEmpty ? mBackgroundA : mBackgroundB;
        // A level outside 0 to 1 means no fade is running, so the current picture is drawn alone
        // at full strength.
        if (mFadeLevel < 0.0f || mFadeLevel >= 1.0f)
        {
            g.drawImageAt (current, -5, -6);
            return;
        }
        g.setOpacity (mFadeLevel);
        g.drawImageAt (current, -5, -6);
        // The old picture fades out faster than the new one comes in: at level 0.4 both have
        // opacity 0.4, and from about 0.67 on the old one is gone. The maximum keeps the opacity
        // from going negative.
        g.setOpacity (std::max (0.0f, 1.0f - 1.5f * mFadeLevel));
        g.drawImageAt (other.get(), -5, -6);
        return;
    }
    if (mBackground == kPadGridBackground && (mViewMode == kEmpty || mViewMode == kHalf))
    {
        g.setOpacity (0.3f);
        const auto& logo = mLogo.get();
        const int lw = mViewMode == kEmpty ? logo.getWidth() : logo.getWidth() / 2;
        const int lh = mViewMode == kEmpty ? logo.getHeight() : logo.getHeight() / 2;
        g.drawImage (logo, (w - lw) / 2, (getHeight() - lh) / 2, lw, lh, 0, 0, logo.getWidth(), logo.getHeight());
        g.setOpacity (1.0f);
        g.setColour (kHeaderBar);
        if (mViewMode == kEmpty)
        {
            g.fillRoundedRectangle (4.0f, 3.0f, (float) (w - 8), 17.0f, 5.0f);
            // The bar's rounded shape ends at y 20; this 2-pixel strip fills in the lowest part of
            // its bottom corners.
            g.fillRect (4, 18, w - 8, 2);
        }
        g.fillRoundedRectangle (190.0f, 3.0f, (float) (w - 380), 17.0f, 5.0f);
        g.fillRect (190, 18, w - 380, 2);
    }
    bool any = false;
    for (int d = 0; d < kDrums; ++d)
    {
        float& level = mFlash[(size_t) d];
        if (level == 0.0f)
            continue;
        any = true;
        g.setColour (kAccentBlueColour.withAlpha (level));
        const int c = d / 4, r = d % 4;
        // In kEmpty any pad can light, in kAll only one whose column is folded, since an open
        // column has its strips there.
        if ((mViewMode == kEmpty || mViewMode == kAll) && (mViewMode == kEmpty || ! mHeaders[(size_t) c]->getToggleState()))
            g.fillRect (kColumnPitch * c + kMargin, 89 * r + kTop, kColumnWidth, kRowHeight);
        else if (mViewMode == kHalf)
            g.fillRect (93 * (c + 2) + kMargin, 89 * r + kTop, 86, kRowHeight);
        else if (mViewMode == kAllEdit && ! mHeaders[d < 8 ? 4u : 5u]->getToggleState())
            g.fillRect (d < 8 ? 5 : 563, 44 * (d % 8) + kTop, kColumnWidth, kCompactRowHeight);
        // The level falls even if nothing was drawn for the drum, so an unseen flash dies out too.
        // The maximum ends it at exactly 0, which the test at the top of the loop relies on; a
        // full flash lasts about ten paints.
        level = std::max (0.0f, level - 0.1f);
    }
    if (! any && isTimerRunning (kFlashTimer))
        stopTimer (kFlashTimer);
}

void KRMStudioView::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), H = getHeight();
    const bool gridPage = mBackground == kPadGridBackground && ! mHiddenMode;
    if (mViewMode == kEmpty && ! gridPage)
        return;
    g.setColour (kDots);
    std::vector<int> columns { 187, w - 189 };
    if (mViewMode == kEmpty || mViewMode == kAll)
        columns.push_back (373);
    // The lines at 280, 373 and 466 divide the middle into the 93-pixel pad columns.
    if (gridPage && mViewMode == kHalf)
        for (int x : { 373, 280, 466 })
            columns.push_back (x);
    for (int x : columns)
        for (int y = 0; y < H; y += 2)
            g.fillRect (x, y, 1, 1);
    const bool wide = mViewMode == kEmpty || mViewMode == kAll || (gridPage && mViewMode == kHalf);
    // A wide page has its lines drawn right across; otherwise they stop at 187, and the mirrored
    // dots below cover the right-hand column.
    const int limit = wide ? w - 6 : 187;
    // Each line runs in a gap between rows: full row 0 ends at 106 and row 1 starts at 115, with
    // the line at 110.
    for (int y : { 110, 200, 290 })
        for (int x = 5; x < limit; x += 2)
        {
            g.fillRect (x, y, 1, 1);
            if (mViewMode != kAll)
                g.fillRect (w - x - 2, y, 1, 1);
        }
    // Compact rows need extra lines halfway: row 0 ends at 61 and row 1 starts at 70, with the
    // line at 65.
    if (mViewMode == kAllEdit)
        for (int y : { 65, 155, 245, 335 })
            for (int x = 5; x < limit; x += 2)
            {
                g.fillRect (x, y, 1, 1);
                g.fillRect (w - x, y, 1, 1);
            }
}
} // namespace VELTRUM
