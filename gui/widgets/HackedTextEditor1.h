// A text editor that becomes a borderless top-level window while it has the
// keyboard focus and goes back into its parent when it loses it: some hosts
// keep the keys from a plug-in's child windows, never from its own top-level
// ones. createTextEditor picks it or a plain editor by host.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class HackedTextEditor1 : public juce::TextEditor, private juce::ComponentListener
{
public:
    HackedTextEditor1 (const juce::String& name, juce::juce_wchar passwordCharacter);
    ~HackedTextEditor1() override;

    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    // The desktop steps, apart so that they can be watched without a display.
    virtual bool isOnTheDesktop() const { return isOnDesktop(); }
    virtual void moveToDesktop();
    virtual void leaveDesktop() { removeFromDesktop(); }

private:
    // The parent may go while the editor sits on the desktop (its view
    // closes): it then only leaves the desktop and never touches the parent.
    void componentBeingDeleted (juce::Component&) override;
    void forgetParent();

    bool mMoving = false;
    juce::Component::SafePointer<juce::Component> mSavedParent;
    juce::Rectangle<int> mSavedBounds;
};

/** A plain text editor for hosts that pass the keys on (recognised once per
    process), a HackedTextEditor1 for the others; the caller owns it. */
juce::TextEditor* createTextEditor (const juce::String& name, juce::juce_wchar passwordCharacter = 0);
} // namespace VELTRUM
