/*
 * Turns dial moves, clicks and long presses, which arrive as parameter changes, into browsing and
 * loading of presets. A turn or click changes mIndex or one of the two narrowing choices, the text
 * for it is put into mDisplayText, and a short timer sends it to the display. Further timers ask
 * for the confirming click, count the wait for it and start the load, which runs from startLoad
 * over the load timer to loadAtIndex. mBrowse is the handler's own list, kept in step with filter
 * manager 0; mNames and mIndex refer to it and not to the main selection.
 */
#include "midi/KRMWheelHandler.h"

#include "kernel/KRMParameterIds.h"
#include "tables/KRMLabelTables.h"

#include <functional>

namespace VELTRUM
{
namespace
{
// The parameters the browser reads and writes.
constexpr int kKitOrProject = 2419;  // 0 kits, otherwise projects
constexpr int kDial = KRMParameterIds::kControllerFunction;           // 3169
constexpr int kClick = KRMParameterIds::kControllerFunctionQuiet;     // 3170
constexpr int kLongPress = 3180;
constexpr int kDisplayBlocked = KRMParameterIds::kDisplayBlocked;     // 3184: the dial owns the display
constexpr int kSelectPadMode = 1;

// Positions of the kind choice and the drum kinds they stand for; 14 and 16
// are listed with 13 and 15.
constexpr int kKindOrder[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17 };
// Sixteen positions: code 13 sits at position 13, but code 15 at 14 and code 17 at 15, so a
// position has to be turned into a code through the table.
constexpr int kKindPositions = (int) (sizeof (kKindOrder) / sizeof (kKindOrder[0]));
constexpr int kGeneratorChoices = 4; // all, then generators 1-3

// The kit-or-project file kinds of the loads.
constexpr int kLoadProject = 1, kLoadKit = 2;

// Brings a dial value into 0 to n - 1, also a negative one, for which % alone leaves a negative
// rest: -1 with n = 16 gives (-1 + 16) % 16 = 15. n must be above zero.
int wrapped (int value, int n) noexcept { return ((value % n) + n) % n; }

// Fills up with spaces on the right and never cuts: a text at or over the width comes back whole.
juce::String padded (const juce::String& text, int width)
{
    return text.length() >= width ? text : text + juce::String::repeatedString (" ", width - text.length());
}

const juce::String& allText()
{
    static const juce::String text ("ALL");
    return text;
}

juce::String kindNameAt (int position)
{
    // Position 0 reads ALL instead of the label that belongs to kind code 0.
    return position == 0 ? allText() : labels::getDrumKindName (kKindOrder[position]);
}

juce::String generatorNameOf (int generator)
{
    return generator == 0 ? allText() : KRMPresetFilterManager::getGeneratorName (generator);
}

// The browser mirrors the main selection's current copy with a share in it:
// the main selection replaces its copy (a new project, a load) before its
// event reaches the handler, and the browser, which rebuilds its lists on the
// library's own events meanwhile, would hold a freed preset until then.
void mirrorCurrentPreset (KRMPresetFilterManager& browse, KRMPresetFilterManager& main)
{
    if (auto shared = main.shareCurrentPreset())
        browse.assignSharedPreset (std::move (shared));
    else
        browse.assignCurrentPreset (main.getCurrentPreset());
}
} // namespace

KRMWheelHandler::KRMWheelHandler (KRMJogServices& services, KRMPresetChunkInterface* chunk,
                                  VeltrumPresetManager* presets, KRMPresetFilterManager& filterManager0,
                                  KRMPresetFilterManager& filterManager1, VeltrumMidiManager& midiManager)
    : mServices (services), mFilterManager0 (filterManager0), mFilterManager1 (filterManager1),
      mMidiManager (midiManager), mBrowse (std::make_unique<KRMPresetFilterManager>())
{
    mMidiManager.addParameterListener (this);
    // The own list needs its library before it can take over the current preset, and both come
    // before the handler listens to the filter managers, whose events make it mirror and rebuild
    // this list.
    mBrowse->initialiseWithPreset (chunk, presets, 3, nullptr);
    mirrorCurrentPreset (*mBrowse, mFilterManager0);
    mFilterManager0.addListener (this);
    mFilterManager1.addListener (this);
    mBrowse->setColumnAttribute (0, "Drum");
    mBrowse->setColumnSelection (0, {});
    // The list is read when a mode starts browsing, not here: reading it
    // makes the library's new-project entry, which an instance that never
    // browses must not leave behind in what it saves.
}

KRMWheelHandler::~KRMWheelHandler()
{
    // Timers and registrations end while mBrowse still exists, because the callbacks use it. The
    // loop runs from the first to the last value of the Timer enum, so a timer added outside that
    // range would be missed.
    for (int id = kShowTextTimer; id <= kModeTextTimer; ++id)
        stopTimer (id);
    mMidiManager.removeParameterListener (this);
    mFilterManager0.removeListener (this);
    mFilterManager1.removeListener (this);
    mBrowse.reset();
}

//==============================================================================
int KRMWheelHandler::drumKindCode() const
{
    // The kinds lie in a row of parameters, one per drum: drum 3 is read from kDrumKindFirst + 3.
    return juce::roundToInt (mServices.getParameter (KRMParameterIds::kDrumKindFirst + mSelectedDrum));
}

int KRMWheelHandler::drumKindPosition() const
{
    // Codes 14 and 16 have no position of their own and take that of the code below: 16 becomes
    // 15, which is found at position 14. Another code that the table lacks gives 0, the ALL
    // choice.
    int code = drumKindCode();
    if (code == 14 || code == 16)
        --code;
    for (int p = 0; p < kKindPositions; ++p)
        if (kKindOrder[p] == code)
            return p;
    return 0;
}

// Takes the drum's code itself and not its position, so a drum of kind 14 is named by the label of
// 14 although the list treats it as 13.
juce::String KRMWheelHandler::kindNameOfDrum() const { return labels::getDrumKindName (drumKindCode()); }

// Read from the parameter on each call and not kept, so that header, messages and load follow a
// switch between kits and projects.
bool KRMWheelHandler::projectsChosen() { return mServices.getParameter (kKitOrProject) != 0.0f; }

bool KRMWheelHandler::browsingPresets() const noexcept
{
    // In instrument mode the dial moves through presets only once kind and generator are both
    // chosen; kit mode has no such choices.
    return mMode == kKitMode || (! choosingKind() && ! choosingGenerator());
}

juce::String KRMWheelHandler::headerText()
{
    if (mMode == kInstrumentMode)
        return "Change " + kindNameOfDrum() + "\n";
    // Both the same width, so that the display centres them alike.
    return projectsChosen() ? " Change Project\n" : " Change Kit    \n";
}

juce::String KRMWheelHandler::modeName()
{
    if (mMode == kInstrumentMode)
        return "Instrument";
    return projectsChosen() ? "Project" : "Kit";
}

void KRMWheelHandler::show (const juce::String& text) { mServices.sendDisplayText (text, true, 0); }

//==============================================================================
void KRMWheelHandler::setJogMode (int newMode, bool showIt)
{
    // Only a change to a different mode puts the dial back to the start. The library listener
    // calls this method with the mode unchanged, and the place in the list then stays.
    if (mMode == kInstrumentMode || mMode == kKitMode)
    {
        mPreviousMode = mMode;
        if (newMode != mMode)
        {
            mServices.setParameter (kDial, 0.0f);
            mIndex = 0;
        }
    }
    mMode = newMode;
    mCancelled = false;
    if (mMode == kInstrumentMode)
    {
        mBrowse->setColumnAttribute (0, "Drum");
        mBrowse->setColumnSelection (0, {});
        mBrowse->selectDrumList (mSelectedDrum, drumKindCode(), -1, true, false);
    }
    else if (mMode == kKitMode)
    {
        mBrowse->setColumnAttribute (0, "Kit");
        mBrowse->setColumnSelection (0, {});
        mBrowse->setSortOrder ("Project", 1);
    }
    else
        return;
    // Comes after the column and sort settings above, because the names are read from the list as
    // those settings leave it.
    rebuildList();
    if (showIt)
    {
        showListLine (headerText(), kConfirmTimer);
        // Started apart from the list line, so the mode is named even when the list is empty and
        // showListLine starts no timer.
        startTimer (kModeTextTimer, kModeTextMs);
    }
}

// Does not touch mIndex: callers that want the top of the list reset it themselves, and an index
// past the end of a shorter list is caught in showListLine.
void KRMWheelHandler::rebuildList()
{
    if (mMode == kInstrumentMode)
    {
        // While a choice is being made the list keeps to the drum's kind and any generator.
        const int kind = choosingKind() ? drumKindCode() : kKindOrder[mKindChoice];
        mBrowse->selectDrumList (mSelectedDrum, kind, mGeneratorChoice, true, mRefreshNeeded);
        // The request is used up by one rebuild. In kit mode it is not reached and stays pending
        // until the instrument list is rebuilt.
        mRefreshNeeded = false;
    }
    mNames.clear();
    mBrowse->getFilteredPresetNames (mNames);
}

void KRMWheelHandler::showListLine (const juce::String& header, int timerId)
{
    // Starting both timers afresh means that a quick series of turns sends only its last line, and
    // that the still second counts from the last turn. Stopping them before the checks also drops
    // a waiting text when the list has become empty.
    stopTimer (timerId);
    stopTimer (kShowTextTimer);
    if (mNames.isEmpty())
        return;
    auto* preset = mBrowse->getFilteredPreset (mIndex);
    if (preset == nullptr || ! juce::isPositiveAndBelow (mIndex, mNames.size()))
        return;
    // Numbers get as many digits as the largest one needs: with 250 names, index 6 is written
    // "007." and the fixed part is 3 + 1 = 4 characters wide.
    const int digits = juce::String (mNames.size()).length();
    // The number and its dot stay where they are while a long name scrolls.
    mNumberWidth = digits + 1;
    const auto number = juce::String (mIndex + 1).paddedLeft ('0', digits);
    mDisplayText = header + padded (number + "." + mNames[mIndex], kDisplayWidth);
    startTimer (kShowTextTimer, kShowTextMs);
    // The cancel timer's first step also runs for kConfirmMs, while timerCallback counts it as
    // kCancelStepMs, so the two must stay equal for the wait to be right.
    startTimer (timerId, timerId == kLoadingTimer ? kLoadingMs : kConfirmMs);
    mServices.postBrowseMessage (preset->getUniqueId(), mMode == kInstrumentMode ? mIndex : -1);
}

void KRMWheelHandler::showCategoryLines()
{
    // The first call starts from the drum's own kind and all generators. Both choices then count
    // as made, so neither branch below applies and the call leaves without a new text.
    if (mCategoriesStale)
    {
        mRefreshNeeded = true;
        mGeneratorChoice = 0;
        mKindChoice = drumKindPosition();
        rebuildList();
        mCategoriesStale = false;
    }
    stopTimer (kShowTextTimer);
    stopTimer (kCancelTimer);
    stopTimer (kConfirmTimer);

    // The first choice from the index on that the library has drums for,
    // then the next one after it; the dial follows.
    const auto firstFrom = [] (int start, int n, const std::function<bool (int)>& has) {
        // Searches upward and around the end, each choice once. With n = 4, a start of 2 and
        // nothing at 2, step 1 finds 3; a start of 4 wraps to 0. When nothing matches, the start
        // itself is returned.
        for (int step = 0; step < n; ++step)
        {
            const int at = wrapped (start + step, n);
            if (has (at))
                return at;
        }
        return wrapped (start, n);
    };
    juce::String line1, line2;
    // The kind is open only while the generator is open too, so it must be tested first; the other
    // way round, the generator branch would catch both states.
    if (choosingKind())
    {
        const int generator = mGeneratorChoice;
        const auto has = [this, generator] (int p) { return mBrowse->hasDrumEntries (kKindOrder[p], generator); };
        mIndex = firstFrom (mIndex, kKindPositions, has);
        // The dial is set to the choice shown, so that the next turn counts from there and not
        // from an empty choice that was passed over.
        mServices.setParameter (kDial, (float) mIndex);
        line1 = "> " + kindNameAt (mIndex);
        // This search ends at mIndex itself, so if a single kind has drums, both lines show it.
        line2 = "  " + kindNameAt (firstFrom (mIndex + 1, kKindPositions, has));
    }
    else if (choosingGenerator())
    {
        const int kind = kKindOrder[mKindChoice];
        const auto has = [this, kind] (int g) { return mBrowse->hasDrumEntries (kind, g); };
        mIndex = firstFrom (mIndex, kGeneratorChoices, has);
        mServices.setParameter (kDial, (float) mIndex);
        line1 = "> " + generatorNameOf (mIndex);
        line2 = "  " + generatorNameOf (firstFrom (mIndex + 1, kGeneratorChoices, has));
    }
    else
        return;
    mDisplayText = padded (line1, kDisplayWidth) + "\n" + padded (line2, kDisplayWidth);
    mNumberWidth = 0;
    startTimer (kShowTextTimer, kShowTextMs);
}

//==============================================================================
void KRMWheelHandler::parameterChangedByMidi (int id, float value)
{
    if (id == KRMParameterIds::kCurrentDrum)
    {
        // Stored first, because drumKindPosition reads the kind of mSelectedDrum. A new drum skips
        // both choices and opens the list at its own kind with all generators.
        mSelectedDrum = KRMParameterIds::currentDrumFromValue (value);
        mRefreshNeeded = true;
        if (mMode != kKitMode)
        {
            // Skipped in kit mode, where the place in the kit list outlasts a change of drum.
            mIndex = 0;
            mServices.setParameter (kDial, 0.0f);
        }
        mGeneratorChoice = 0;
        mKindChoice = drumKindPosition();
        rebuildList();
        return;
    }
    if (id == kDial)
    {
        mCancelled = false;
        int n = mNames.size();
        if (mMode == kInstrumentMode && choosingKind())
            n = kKindPositions;
        else if (mMode == kInstrumentMode && choosingGenerator())
            n = kGeneratorChoices;
        // An empty list leaves n at 0, by which wrapped cannot divide, so the index stays as it
        // is. With twelve names, a dial value of 12 gives index 0 and -1 gives 11.
        if (n > 0)
            mIndex = wrapped ((int) value, n);
        if (browsingPresets())
        {
            if (! mNames.isEmpty())
                showListLine (headerText(), kConfirmTimer);
        }
        else
            showCategoryLines();
        return;
    }
    if (id == kClick)
    {
        // Only the value 1 counts as a click; a return to 0 does nothing.
        if (value != 1.0f)
            return;
        if (mMode == kKitMode)
        {
            // The prompt need not be on the display yet: a click right after a turn loads as well.
            startLoad();
            return;
        }
        if (mMode != kInstrumentMode)
            return;
        if (juce::roundToInt (mServices.getParameter (KRMParameterIds::kPadMode)) == kSelectPadMode)
        {
            // In select mode a click goes back one choice: from the list to
            // the generator, from the generator to the kind.
            if (mCategoriesStale)
                showCategoryLines();
            if (choosingGenerator())
            {
                if (choosingKind())
                    return;
                // The earlier choice becomes the dial position again, so the user continues from
                // it, and -1 marks it as open.
                mIndex = mKindChoice;
                mKindChoice = -1;
            }
            else
            {
                mIndex = mGeneratorChoice;
                mGeneratorChoice = -1;
            }
            mServices.setParameter (kDial, (float) mIndex);
            showCategoryLines();
            return;
        }
        if (choosingKind())
        {
            mKindChoice = mIndex;
            mIndex = 0;
            mServices.setParameter (kDial, 0.0f);
            showCategoryLines();
        }
        else if (choosingGenerator())
        {
            mGeneratorChoice = mIndex;
            mIndex = 0;
            mServices.setParameter (kDial, 0.0f);
            mRefreshNeeded = true;
            rebuildList();
            showListLine (headerText(), kConfirmTimer);
        }
        else
            startLoad();
        return;
    }
    // The value is the new mode itself. One that is neither 1 nor 2 is stored, but setJogMode then
    // returns before it builds a list.
    if (id == kLongPress)
        setJogMode ((int) value, true);
}

void KRMWheelHandler::startLoad()
{
    // A click after the confirmation was cancelled loads nothing: the kit
    // stays as it was until the dial moves again.
    if (mCancelled)
        return;
    // The load runs from the timer and not inside the parameter callback. A second click within
    // the 50 ms restarts the timer, so one load follows and not two.
    stopTimer (kConfirmTimer);
    startTimer (kLoadTimer, kLoadMs);
}

void KRMWheelHandler::presetFilterManagerChanged (int event, int, int, void*)
{
    const bool listChanged = event == 1 || event == 2 || (event >= 4 && event <= 10);
    if (! listChanged)
        return;
    // Manager 0 is mirrored whichever of the two managers reported, and before setJogMode reads
    // the list again.
    mirrorCurrentPreset (*mBrowse, mFilterManager0);
    setJogMode (mMode, false);
}

void KRMWheelHandler::presetLoadFinished()
{
    // The running timer marks a load started from the dial. Other loads show no message here, but
    // the display is released after them too.
    if (isTimerRunning (kLoadingTimer))
    {
        stopTimer (kLoadingTimer);
        show (mMode == kInstrumentMode ? "Drum Loaded" : projectsChosen() ? "Project Loaded" : "Kit Loaded");
    }
    mServices.setParameter (kDisplayBlocked, 0.0f);
}

//==============================================================================
void KRMWheelHandler::timerCallback (int timerId)
{
    // These timers repeat until stopped, so a step meant to run once stops its timer first. The
    // confirm and cancel steps break off without stopping while another control has the display,
    // and so try again a second later.
    const bool dialHoldsDisplay = mServices.getParameter (kDisplayBlocked) != 0.0f;
    switch (timerId)
    {
        case kShowTextTimer:
            stopTimer (kShowTextTimer);
            mServices.sendDisplayText (mDisplayText, false, mNumberWidth);
            break;
        case kConfirmTimer:
            // Another control took the display: the confirmation waits.
            if (! dialHoldsDisplay)
                break;
            stopTimer (kConfirmTimer);
            mConfirmWaitMs = 0;
            showListLine ("Click to confirm\n", kCancelTimer);
            break;
        case kCancelTimer:
            if (! dialHoldsDisplay)
                break;
            stopTimer (kCancelTimer);
            // Counts in steps of 1000: after 1000, 2000, 3000 and 4000 the timer starts again, and
            // the fifth step reaches 5000 and cancels. Time during which another control has the
            // display is not counted.
            mConfirmWaitMs += kCancelStepMs;
            if (mConfirmWaitMs < kConfirmWaitMs)
                startTimer (kCancelTimer, kCancelStepMs);
            else
                showCancelText();
            break;
        case kLoadTimer:
            stopTimer (kLoadTimer);
            loadAtIndex();
            break;
        case kLoadingTimer: break; // runs until the load reports back
        case kModeTextTimer:
            stopTimer (kModeTextTimer);
            show ("Jog Mode:\n" + modeName());
            break;
        default: break;
    }
}

void KRMWheelHandler::showCancelText()
{
    mServices.setParameter (kDisplayBlocked, 0.0f);
    mCancelled = true;
    if (mMode == kInstrumentMode)
        show ("Change " + kindNameOfDrum() + "\nCancelled");
    else
        show ((projectsChosen() ? "Loading Project\n" : "Loading Kit\n") + juce::String ("Cancelled"));
}

void KRMWheelHandler::loadAtIndex()
{
    stopTimer (kCancelTimer);
    // Checked again because the list can have been rebuilt between the click and this timer.
    if (mBrowse->getFilteredPreset (mIndex) == nullptr)
        return;
    if (mMode == kInstrumentMode)
    {
        // Comes before the load call, since it starts the timer that presetLoadFinished looks for;
        // a load that ended within the call would otherwise go unreported.
        showListLine ("Loading Drum\n", kLoadingTimer);
        mRefreshNeeded = true;
        mServices.loadInstrumentIntoDrum (mIndex, mSelectedDrum, *mBrowse);
    }
    else
    {
        const bool projects = projectsChosen();
        showListLine (projects ? "Loading Project\n" : "Loading Kit\n", kLoadingTimer);
        // mIndex counts within mBrowse, so that list has to go along with it.
        mServices.loadPreset (projects ? kLoadProject : kLoadKit, mIndex, *mBrowse);
    }
}

} // namespace VELTRUM
