/*
 * Moves the editor to the desktop on gaining focus and back into its former parent on losing it.
 * focusGained saves the parent and bounds that focusLost restores, and listens to the parent so
 * that its deletion clears the saved pointer. While mMoving is set, focus events raised by these
 * moves are ignored.
 */
#include "gui/widgets/HackedTextEditor1.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VELTRUM
{
HackedTextEditor1::HackedTextEditor1 (const juce::String& name, juce::juce_wchar passwordCharacter)
    : juce::TextEditor (name, passwordCharacter)
{
}

HackedTextEditor1::~HackedTextEditor1() { forgetParent(); }

void HackedTextEditor1::moveToDesktop()
{
    // Style 0: borderless, no task-bar entry; the on-screen place stays.
    addToDesktop (0);
}

void HackedTextEditor1::focusGained (FocusChangeType cause)
{
    if (mMoving)
        return;
    juce::TextEditor::focusGained (cause);
    if (isOnTheDesktop())
        return;
    forgetParent();
    // Read before moveToDesktop, since addToDesktop takes the component out of its parent.
    mSavedParent = getParentComponent();
    if (mSavedParent != nullptr)
        mSavedParent->addComponentListener (this);
    mSavedBounds = getBounds();
    mMoving = true;
    moveToDesktop();
    grabKeyboardFocus();
    mMoving = false;
}

void HackedTextEditor1::focusLost (FocusChangeType cause)
{
    if (mMoving)
        return;
    if (isOnTheDesktop())
    {
        mMoving = true;
        if (auto* parent = mSavedParent.getComponent())
        {
            // Adding it to a parent also takes it off the desktop; the bounds must follow, as its
            // position was in screen coordinates until then.
            parent->addAndMakeVisible (this);
            setBounds (mSavedBounds);
        }
        else
            leaveDesktop();
        forgetParent();
        mMoving = false;
    }
    juce::TextEditor::focusLost (cause);
}

void HackedTextEditor1::componentBeingDeleted (juce::Component&)
{
    forgetParent();
    if (isOnTheDesktop())
    {
        mMoving = true;
        leaveDesktop();
        mMoving = false;
    }
}

void HackedTextEditor1::forgetParent()
{
    // A parent already deleted reads as null here.
    if (auto* parent = mSavedParent.getComponent())
        parent->removeComponentListener (this);
    mSavedParent = nullptr;
}

juce::TextEditor* createTextEditor (const juce::String& name, juce::juce_wchar passwordCharacter)
{
    static const bool plainHost = [] {
        const juce::PluginHostType host;
        return host.isSonar() || host.isTracktion();
    }();
    if (plainHost)
        return new juce::TextEditor (name, passwordCharacter);
    return new HackedTextEditor1 (name, passwordCharacter);
}
} // namespace VELTRUM
