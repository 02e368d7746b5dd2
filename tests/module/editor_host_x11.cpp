/*
 * Hosts a plug-in's editor in an X11 window and acts as the run loop that a Linux host provides.
 * The editor asks the frame for IRunLoop and registers timers there; handleEvents then calls the
 * due ones and empties the host's event queue. The editor is found as the parent window's only
 * child, and its id is handed to import and xdotool for pictures and clicks. Handlers that were
 * unregistered stay referenced until the destructor, so that callStaleTimers can still call them.
 */
#include "editor_host.h"
#include "host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. runTool passes it on, so the tools inherit
// variables such as DISPLAY.
extern char** environ;

namespace lz3host {

using Clock = std::chrono::steady_clock;

namespace {

// Xlib's error handler belongs to the process: it sees the plug-in's connection too.
int xErrors = 0;
// Describes the first error only, while the count covers all. Neither is reset, so a later
// EditorHost in the same process still reports earlier errors.
std::string firstXError;

// Replaces Xlib's default handler, which would end the process. Xlib ignores the return value. No
// X request may be made from in here; XGetErrorText does not need one.
int countXError(Display* display, XErrorEvent* event)
{
    if (xErrors++ == 0)
    {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof(text));
        firstXError = format("%s (request %d.%d, resource 0x%lx)", text, event->request_code, event->minor_code,
                             event->resourceid);
    }
    return 0;
}

} // namespace

struct EditorHost::Platform : Linux::IRunLoop, IPlugFrame
{
    // `handler` carries the reference that registerTimer took. `next` is the earliest time at
    // which runOnce may call it.
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point next;
    };

    Display* display = nullptr;
    ::Window parent = 0;
    // When false, queryInterface denies IRunLoop, and the plug-in meets a host without a run loop.
    bool offerRunLoop = true;
    std::vector<Timer> timers;
    std::vector<Linux::ITimerHandler*> stale;  // unregistered, still referenced here
    int calls = 0;
    int resizes = 0;

    // Both interfaces live as long as the host's side does; counts are not kept.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        // The two bases are separate objects inside this one, so each id needs the pointer cast to
        // its own interface. FUnknown is always answered with the IPlugFrame pointer, since COM
        // identity rests on that pointer being the same each time.
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IPlugFrame::iid.toTUID()))
            *obj = static_cast<IPlugFrame*>(this);
        else if (offerRunLoop && sameId(iid, Linux::IRunLoop::iid.toTUID()))
            *obj = static_cast<Linux::IRunLoop*>(this);
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        ++resizes;
        XResizeWindow(display, parent, static_cast<unsigned>(size->getWidth()), static_cast<unsigned>(size->getHeight()));
        // Waits until the server has done the resize. The plug-in may use a connection of its own,
        // whose requests have no fixed order relative to this one's.
        XSync(display, False);
        return view->onSize(size);
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override
    {
        return kNotImplemented;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }

    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        // A zero interval would be due on every pass, so it is refused like a null handler.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        handler->addRef();
        const auto interval = std::chrono::milliseconds(milliseconds);
        timers.push_back(Timer{handler, interval, Clock::now() + interval});
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        const auto found = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
        if (found == timers.end())
            return kInvalidArgument;
        // The reference moves from one list to the other without a new addRef or release. If a
        // handler is registered twice, only its first entry goes.
        stale.push_back(found->handler);
        timers.erase(found);
        return kResultOk;
    }

    // Due timers fire one at a time; a handler may unregister any timer meanwhile.
    void runOnce()
    {
        // An index, and a size read anew each round: onTimer may register or unregister timers,
        // which moves the vector's elements and would invalidate an iterator.
        for (size_t i = 0; i < timers.size(); ++i)
        {
            const Clock::time_point now = Clock::now();
            if (timers[i].next > now)
                continue;
            // Set before the call, because the entry may be gone after it. The beat is kept when
            // the call is a little late, and missed beats shrink to one: with 50 ms, a timer due
            // at 100 gets 150 if served at 110, but 300 if served at 300, and so fires once more
            // on the next pass.
            timers[i].next = std::max(timers[i].next + timers[i].interval, now);
            ++calls;
            timers[i].handler->onTimer();
        }
        // The host has no use for its events, but unread ones would pile up in the connection's
        // queue.
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
        }
    }

    ::Window editor() const
    {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        // Exactly one child is expected; none or several yield 0, which callers take as no editor.
        // The list has to be freed in either case.
        if (XQueryTree(display, parent, &root, &up, &children, &count) && count == 1)
            found = children[0];
        if (children != nullptr)
            XFree(children);
        return found;
    }
};

EditorHost::EditorHost(int width, int height, bool offerRunLoop) : platform(new Platform)
{
#if defined(__SANITIZE_ADDRESS__)
    // Mesa unloads its software driver when the last display that used it closes; what
    // the driver's own globals still held would then look leaked to LeakSanitizer. Kept
    // mapped, the driver's memory is judged like everyone else's.
    static void* const driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    (void)driver;
#endif
    XSetErrorHandler(countXError);
    platform->offerRunLoop = offerRunLoop;
    platform->display = XOpenDisplay(nullptr);
    // Without a display the parent stays 0 and parent() gives null. The methods that use the
    // connection test `display` for this reason.
    if (platform->display == nullptr)
        return;
    Display* display = platform->display;
    platform->parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), 0, BlackPixel(display, 0),
                                           BlackPixel(display, 0));
    XMapWindow(display, platform->parent);
    // The window must exist on the server before its id is given to the plug-in, which may use it
    // over another connection.
    XSync(display, False);
}

EditorHost::~EditorHost()
{
    // Each entry in either list stands for one reference taken by registerTimer, so one release
    // each balances them.
    for (Linux::ITimerHandler* handler : platform->stale)
        handler->release();
    for (Platform::Timer& timer : platform->timers)
        timer.handler->release();
    if (platform->display != nullptr)
    {
        XDestroyWindow(platform->display, platform->parent);
        XCloseDisplay(platform->display);
    }
}

const char* EditorHost::platformType()
{
    return kPlatformTypeX11EmbedWindowID;
}

void* EditorHost::parent() const
{
    // This platform type passes the window id itself in the pointer, not the address of one.
    return reinterpret_cast<void*>(platform->parent);
}

void EditorHost::sizeParent(int width, int height)
{
    if (platform->display == nullptr)
        return;
    XResizeWindow(platform->display, platform->parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(platform->display, False);
}

IPlugFrame* EditorHost::frame()
{
    return platform.get();
}

void EditorHost::handleEvents()
{
    if (platform->display != nullptr)
        platform->runOnce();
}

bool EditorHost::editorWindow(int& width, int& height, std::string& windowClass)
{
    const ::Window editor = platform->display != nullptr ? platform->editor() : 0;
    XWindowAttributes attributes;
    if (editor == 0 || !XGetWindowAttributes(platform->display, editor, &attributes))
        return false;
    width = attributes.width;
    height = attributes.height;
    XClassHint hint{};
    windowClass.clear();
    // The class is optional: without the property the name stays empty and the answer is still
    // true. Xlib allocates both strings, and the caller frees them.
    if (XGetClassHint(platform->display, editor, &hint))
    {
        windowClass = hint.res_class != nullptr ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return true;
}

int EditorHost::resizeRequests() const
{
    return platform->resizes;
}

int EditorHost::timersRegistered() const
{
    return static_cast<int>(platform->timers.size());
}

int EditorHost::timerCalls() const
{
    return platform->calls;
}

// Ticks that arrive after unregisterTimer. The kept references make sure that the handler objects
// still exist, and the list is not emptied, so each call reaches all of them again.
void EditorHost::callStaleTimers()
{
    for (Linux::ITimerHandler* handler : platform->stale)
        handler->onTimer();
}

int EditorHost::windowSystemErrors(std::string& first) const
{
    // Makes the server answer everything this connection has sent, so that pending errors are
    // counted before the number is read.
    if (platform->display != nullptr)
        XSync(platform->display, False);
    first = firstXError;
    return xErrors;
}

bool EditorHost::screenshot(const std::string& name, Image& image, std::string& error)
{
    const ::Window editor = platform->display != nullptr ? platform->editor() : 0;
    const char* dir = std::getenv("LZ3_XVFB_DIR");
    if (editor == 0 || dir == nullptr)
    {
        error = editor == 0 ? "the parent window holds no editor window" : "LZ3_XVFB_DIR is not set";
        return false;
    }
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    return runTool({"import", "-depth", "8", "-window", format("0x%lx", editor), path}, error) && image.read(path, error);
}

bool EditorHost::click(int x, int y, int button, int count, std::string& error)
{
    const ::Window editor = platform->display != nullptr ? platform->editor() : 0;
    if (editor == 0)
    {
        error = "the parent window holds no editor window";
        return false;
    }
    // xdotool takes the position relative to the editor's own window, so `x` and `y` need no
    // conversion.
    return runTool({"xdotool", "mousemove", "--window", format("%lu", editor), std::to_string(x),
                    std::to_string(y), "click", "--repeat", std::to_string(count), "--delay", "20",
                    std::to_string(button)},
                   error);
}

bool runTool(const std::vector<std::string>& argv, std::string& error)
{
    std::vector<char*> args;
    // The pointers lead into the strings of `argv`, which outlive the call. The cast only meets
    // the signature; posix_spawnp does not write to them.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH and involves no shell, so each argument reaches the tool exactly as given.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    {
        error = "cannot start " + argv[0];
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait with -1; it is then repeated.
    while (waitpid(pid, &status, 0) < 0)
    {
    }
    // The message shows the raw wait status, not the exit code: on Linux exit code 1 appears as
    // 0x100, and an end by signal 9 as 0x9. A program that cannot be executed may also show up
    // here, as exit code 127.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = argv[0] + format(" failed (status 0x%x)", status);
        return false;
    }
    return true;
}

} // namespace lz3host
