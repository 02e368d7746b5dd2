// The host's side of an open editor, as a host on this platform gives it: a parent window
// of its own, the frame the view reports to, the event loop that drives both, and (on
// X11) the run loop whose timers the view registers. Platform parts: editor_host_x11.cpp,
// editor_host_win32.cpp. Screenshots and clicks go through the X server that the
// harness's windows live on (Xvfb in the tests), with ImageMagick's import and xdotool.
#pragma once

#include "check.h"
#include "image.h"

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lz3host {

using namespace Steinberg;

// "WIDTHxHEIGHT" of a view's rectangle.
inline std::string sizeText(const ViewRect& r)
{
    return format("%dx%d", r.getWidth(), r.getHeight());
}

class EditorHost
{
public:
    // Opens a parent window of width x height pixels. With `offerRunLoop` false the
    // frame has no run loop (X11 only; Windows hosts never offer one).
    EditorHost(int width, int height, bool offerRunLoop = true);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // The platform type that attached takes, and the parent window as attached takes it.
    static const char* platformType();
    void* parent() const;
    // Gives the parent window's inside the size the view asks for, as hosts do before attached.
    void sizeParent(int width, int height);
    IPlugFrame* frame();

    // Runs the event loop: the window system's messages and the run loop's timers.
    void run(std::chrono::milliseconds duration);
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);

    // The editor's window inside the parent: its size and its window class; false when
    // there is none.
    bool editorWindow(int& width, int& height, std::string& windowClass);
    // How often the view asked the frame to resize, and the parent's size now.
    int resizeRequests() const;
    // Timers registered on the run loop now, and calls that reached it since the start.
    int timersRegistered() const;
    int timerCalls() const;
    // Calls the timer handlers that the view has registered, then unregistered, once more,
    // as a host that held on to them would.
    void callStaleTimers();
    // X protocol errors seen since the start, with the first one's description.
    int windowSystemErrors(std::string& first) const;

    // Captures the editor's window to DIR/NAME.ppm (DIR: $LZ3_XVFB_DIR) and reads it.
    bool screenshot(const std::string& name, Image& image, std::string& error);
    // Clicks `count` times with `button` at (x, y) in the editor's window, while no event
    // is handled: the clicks reach the editor together at the next pass of the loop. The
    // server moves the pointer before it presses, so nothing waits for the move (xdotool's
    // --sync would wait for ever when the pointer is already there).
    bool click(int x, int y, int button, int count, std::string& error);

    struct Platform;

private:
    // Handles what is due: the window system's messages and the run loop's timers.
    void handleEvents();

    std::unique_ptr<Platform> platform;
};

// Runs a program with arguments and waits until it has ended; false when it could not be
// started or did not exit with 0. Under Wine the program is a Unix one.
bool runTool(const std::vector<std::string>& argv, std::string& error);

} // namespace lz3host
