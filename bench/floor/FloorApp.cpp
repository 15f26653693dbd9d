// The start-up and idle floor: the smallest JUCE 7 window application that
// shows what the program's window shows from the framework's side (a native
// title bar, one opaque component of the same size), built with the same flags.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class FloorComponent : public juce::Component
{
public:
    FloorComponent()
    {
        setOpaque (true);
        setSize (400, 200);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class FloorWindow : public juce::DocumentWindow
{
public:
    explicit FloorWindow (const juce::String& name)
        : juce::DocumentWindow (name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new FloorComponent(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class FloorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TarnwickFloor"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    // Several floors run side by side in the idle measurement.
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override { window = std::make_unique<FloorWindow> (getApplicationName()); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<FloorWindow> window;
};

juce::JUCEApplicationBase* createFloorApplication() { return new FloorApplication(); }
} // namespace

// The same entry point as the program's (the framework's macro does old-style casts).
int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createFloorApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
