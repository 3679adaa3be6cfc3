#pragma once

// Mouse events from the framework's main mouse source, handed straight to one component,
// and a little script language for tables of mouse sequences:
//   enter, exit, down[@x,y], drag@x,y, up[@x,y]  mouse events (default point (10, 10))
//   disable, enable                             the component's own enablement
//   disableParent, enableParent                 the enablement of a parent around it

#include "host/SyntheticMouseEvent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target) {}

    void enter() { component.mouseEnter (event (lastPoint, false)); }
    void exit() { component.mouseExit (event (lastPoint, false)); }
    void down (juce::Point<float> p)
    {
        downPoint = lastPoint = p;
        dragged = false;
        component.mouseDown (event (p, true));
    }
    void drag (juce::Point<float> p)
    {
        lastPoint = p;
        dragged = true;
        component.mouseDrag (event (p, true));
    }
    void up (juce::Point<float> p)
    {
        lastPoint = p;
        component.mouseUp (event (p, false));
    }

    /** Runs one step of a script; false when the step is not understood. */
    bool run (const juce::String& step, juce::Component* parent = nullptr)
    {
        const auto name = step.upToFirstOccurrenceOf ("@", false, false);
        auto p = juce::Point<float> (10.0f, 10.0f);
        if (step.contains ("@"))
        {
            const auto xy = juce::StringArray::fromTokens (step.fromFirstOccurrenceOf ("@", false, false), ",", "");
            if (xy.size() != 2)
                return false;
            p = {xy[0].getFloatValue(), xy[1].getFloatValue()};
        }
        if (name == "enter")
            enter();
        else if (name == "exit")
            exit();
        else if (name == "down")
            down (p);
        else if (name == "drag")
            drag (p);
        else if (name == "up")
            up (p);
        else if (name == "disable" || name == "enable")
            component.setEnabled (name == "enable");
        else if ((name == "disableParent" || name == "enableParent") && parent != nullptr)
            parent->setEnabled (name == "enableParent");
        else
            return false;
        return true;
    }

private:
    juce::MouseEvent event (juce::Point<float> p, bool buttonDown) const
    {
        return tambrelo::host::syntheticMouseEvent (component, p, downPoint, buttonDown, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPoint{10.0f, 10.0f};
    juce::Point<float> lastPoint{10.0f, 10.0f};
    bool dragged = false;
};

/** One row of a table of mouse scripts: the script, then the call counts and the looks
    expected after each step. */
struct MouseCase
{
    const char* script;
    const char* calls;
    const char* looks;
};

/** Runs a script of space-separated steps against a component inside a parent, and after
    every step records the handler's call count and a one-letter look of the component
    (paint it and classify the pixels). Compares both with the expected strings, one
    character per step ('0' to '9' for the counts). */
inline void expectMouseScript (juce::Component& component, const char* script, const char* expectedCalls,
                               const char* expectedLooks, const int& calls, const std::function<char()>& look)
{
    juce::Component parent;
    parent.setBounds (0, 0, component.getWidth() + 40, component.getHeight() + 40);
    parent.addAndMakeVisible (component);
    SyntheticMouse mouse (component);

    juce::String actualCalls, actualLooks;
    for (const auto& step : juce::StringArray::fromTokens (script, " ", ""))
    {
        ASSERT_TRUE (mouse.run (step, &parent)) << step;
        actualCalls << juce::String (calls);
        actualLooks << juce::String::charToString ((juce::juce_wchar)look());
    }
    EXPECT_EQ (actualCalls, juce::String (expectedCalls)) << script;
    if (expectedLooks != nullptr)
    {
        EXPECT_EQ (actualLooks, juce::String (expectedLooks)) << script;
    }
    parent.removeChildComponent (&component);
}
