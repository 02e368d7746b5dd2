/*
 * Hosts a plug-in's editor in a plain Win32 parent window under Wine. Size and window class are
 * asked of the editor's own window, the parent's child, while pictures and clicks go through Unix
 * tools that address X windows. runTool starts those tools through /bin/sh, and what they leave in
 * the directory named by LZ3_XVFB_DIR is read back through drive Z:. The plug-in's resize requests
 * arrive at the frame that frame() hands out, and handleEvents dispatches the window messages.
 */
#include "editor_host.h"
#include "host.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lz3host {

using Clock = std::chrono::steady_clock;

namespace {

const char kParentClass[] = "LZ3InputHarnessParent";

// The window rectangle whose client area is `width` by `height`. AdjustWindowRectEx moves left and
// top below zero to make room for border and title, so callers must take right - left and bottom -
// top, not right and bottom alone.
RECT outerRect(int width, int height)
{
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return rect;
}

// Under Wine a Unix path is reached through drive Z:.
std::string windowsPath(const std::string& unixPath)
{
    return "Z:" + unixPath;
}

} // namespace

// The frame the plug-in calls back, together with the host's window state. It belongs to the
// EditorHost: the reference counts are constant, so a release from the plug-in never deletes it,
// and the view must let go of the frame before the host is destroyed.
struct EditorHost::Platform : IPlugFrame
{
    HWND parent = nullptr;
    int resizes = 0;

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // `*obj` is cleared first, so an unknown id leaves null behind, and the result follows from
    // whether a pointer was stored.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IPlugFrame::iid.toTUID()))
            *obj = static_cast<IPlugFrame*>(this);
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        ++resizes;
        // The parent grows before onSize is called, so the view finds room for its new size. The
        // view's own answer becomes the result.
        const RECT r = outerRect(size->getWidth(), size->getHeight());
        SetWindowPos(parent, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        return view->onSize(size);
    }

    // Null as long as no editor is attached; with several children it would be the topmost one.
    HWND editor() const { return parent != nullptr ? GetWindow(parent, GW_CHILD) : nullptr; }

    // The X window that shows the editor's pixels. Wine draws an OpenGL child window
    // off-screen, into an X window of the child's size inside a 1x1 window placed at
    // -1,-1, which the Windows side does not name: it is found in the X server's tree.
    unsigned long xWindow(std::string& error, int& originX, int& originY) const
    {
        // Returns 0 with `error` set on failure; the origins are written only when a window is
        // found.
        int width = 0, height = 0;
        RECT rect;
        HWND child = editor();
        const char* dir = std::getenv("LZ3_XVFB_DIR");
        if (child == nullptr || !GetClientRect(child, &rect) || dir == nullptr)
        {
            error = dir == nullptr ? "LZ3_XVFB_DIR is not set" : "the parent window holds no editor window";
            return 0;
        }
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        const std::string tree = std::string(dir) + "/tree.txt";
        if (!runTool({"sh", "-c", "xwininfo -root -tree > '" + tree + "'"}, error))
            return 0;
        std::FILE* file = std::fopen(windowsPath(tree).c_str(), "r");
        if (file == nullptr)
        {
            error = "cannot read " + tree;
            return 0;
        }
        unsigned long found = 0;
        bool offscreenParent = false;
        char line[1024];
        // The space in front and the plus behind pin the whole size: " 500x152+" matches neither
        // 1500x152 nor 500x1520.
        const std::string size = format(" %dx%d+", width, height);
        while (std::fgets(line, sizeof(line), file) != nullptr)
        {
            const std::string text = line;
            const size_t id = text.find("0x");
            // Only lines that begin with a window id after their indentation count; headings and
            // blank lines are passed over.
            if (id == std::string::npos || text.find_first_not_of(' ') != id)
                continue;
            // The indentation tells the depth: xwininfo puts the root's children at column 5 and
            // their children at column 8. Every line at column 5 sets the flag anew, so a line at
            // column 8 is judged by its own parent. Deeper windows are ignored.
            if (id == 5)
                offscreenParent = text.find(" 1x1+-1+-1 ") != std::string::npos;
            else if (id == 8 && offscreenParent && text.find(size) != std::string::npos)
            {
                // "... 500x152+0+0  +-1+-1": the last pair is the position on the screen.
                int x = 0, y = 0;
                const size_t at = text.find_last_of(' ');
                if (std::sscanf(text.c_str() + at + 1, "+%d+%d", &x, &y) == 2)
                {
                    found = std::strtoul(text.c_str() + id, nullptr, 16);
                    // A negative position means that many columns or rows lie off the screen and
                    // will be missing from the picture: "+-1+-1" gives the origin 1, 1, while
                    // "+20+30" gives 0, 0.
                    originX = std::max(-x, 0);
                    originY = std::max(-y, 0);
                }
            }
        }
        std::fclose(file);
        if (found == 0)
            error = format("no off-screen %dx%d X window in the server's tree", width, height);
        return found;
    }
};

// The unnamed flag has no effect here, as there is no run loop to offer or withhold. If the window
// cannot be created, parent() returns null, which callers can test for.
EditorHost::EditorHost(int width, int height, bool) : platform(new Platform)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kParentClass;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassExA(&wc);  // fails harmlessly when registered already
    const RECT r = outerRect(width, height);
    // WS_CLIPCHILDREN keeps the parent's black background from being painted over the editor.
    platform->parent = CreateWindowExA(0, kParentClass, "LZ3Input harness", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                       0, 0, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
}

EditorHost::~EditorHost()
{
    if (platform->parent != nullptr)
        DestroyWindow(platform->parent);
    run(std::chrono::milliseconds(10));
}

const char* EditorHost::platformType()
{
    return kPlatformTypeHWND;
}

void* EditorHost::parent() const
{
    return platform->parent;
}

// `width` and `height` are the client area. Unlike resizeView, this neither counts as a request
// nor tells the view.
void EditorHost::sizeParent(int width, int height)
{
    const RECT r = outerRect(width, height);
    SetWindowPos(platform->parent, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

IPlugFrame* EditorHost::frame()
{
    return platform.get();
}

void EditorHost::handleEvents()
{
    MSG message;
    // The null window takes messages for every window of this thread, the plug-in's included, so
    // the editor's own timer is served here too. PM_REMOVE empties the queue, and the call returns
    // without waiting once nothing is left.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The outputs keep their old values when there is no editor and the answer is false.
bool EditorHost::editorWindow(int& width, int& height, std::string& windowClass)
{
    HWND child = platform->editor();
    RECT rect;
    if (child == nullptr || !GetClientRect(child, &rect))
        return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    char name[256] = {};
    GetClassNameA(child, name, sizeof(name));
    windowClass = name;
    return true;
}

int EditorHost::resizeRequests() const
{
    return platform->resizes;
}

// Windows hosts offer no run loop: the editor's timer lives on its own window.
int EditorHost::timersRegistered() const
{
    return 0;
}

int EditorHost::timerCalls() const
{
    return 0;
}

void EditorHost::callStaleTimers()
{
}

// X errors stay inside Wine's own connection.
int EditorHost::windowSystemErrors(std::string& first) const
{
    first.clear();
    return 0;
}

bool EditorHost::screenshot(const std::string& name, Image& image, std::string& error)
{
    int originX = 0, originY = 0;
    const unsigned long window = platform->xWindow(error, originX, originY);
    if (window == 0)
        return false;
    // getenv cannot give null here: xWindow has already failed if the variable is missing.
    const std::string path = std::string(std::getenv("LZ3_XVFB_DIR")) + "/" + name + ".ppm";
    // The origin goes along to Image::read, so that pixels are still addressed in the window's
    // coordinates when its first row and column were off the screen.
    return runTool({"import", "-depth", "8", "-window", format("0x%lx", window), path}, error) &&
           image.read(windowsPath(path), error, originX, originY);
}

// The click goes to the parent's X window, which Wine makes the size of the parent's
// client area, at the editor's place in it: Wine hands it to the child window under
// the pointer.
bool EditorHost::click(int x, int y, int button, int count, std::string& error)
{
    HWND child = platform->editor();
    HANDLE whole = GetPropA(platform->parent, "__wine_x11_whole_window");
    POINT origin = {0, 0}, client = {x, y};
    // Both points become screen coordinates, so their difference is the click's place in the
    // parent's client area, wherever the window stands. With the editor in the corner of that
    // area, a click at 10, 20 stays 10, 20.
    if (child == nullptr || whole == nullptr || !ClientToScreen(platform->parent, &origin) || !ClientToScreen(child, &client))
    {
        error = "no X window found for the parent window";
        return false;
    }
    return runTool({"xdotool", "mousemove", "--window",
                    std::to_string(reinterpret_cast<uintptr_t>(whole)), std::to_string(client.x - origin.x),
                    std::to_string(client.y - origin.y), "click", "--repeat", std::to_string(count), "--delay", "20",
                    std::to_string(button)},
                   error);
}

// Wine starts a Unix program for CreateProcess, but tells neither when it ends nor its
// exit code: the shell leaves the exit code in a file once the program has ended.
bool runTool(const std::vector<std::string>& argv, std::string& error)
{
    static int runs = 0;
    const char* dir = std::getenv("LZ3_XVFB_DIR");
    if (dir == nullptr)
    {
        error = "LZ3_XVFB_DIR is not set";
        return false;
    }
    // Process id and counter give each run a status file of its own. A tool that ends after its
    // time limit therefore cannot have its result taken for that of a later run.
    const std::string status = std::string(dir) + format("/tool-%lu-%d.status", GetCurrentProcessId(), ++runs);
    std::string command;
    for (const std::string& a : argv)
        command += "'" + a + "' ";
    // The semicolon lets the exit code be written after a failure too. It is written under another
    // name and then renamed, so the loop below cannot open a status file that exists but is still
    // empty.
    command += "; echo $? > '" + status + ".part' && mv '" + status + ".part' '" + status + "'";
    std::string line = "/bin/sh -c \"" + command + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcess takes a writable command line, hence the pointer into the string's own buffer.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        error = format("cannot start /bin/sh (error %lu)", GetLastError());
        return false;
    }
    // Neither handle is needed: the end is learned from the status file, not by waiting on the
    // process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end)
    {
        if (std::FILE* file = std::fopen(windowsPath(status).c_str(), "r"))
        {
            int code = -1;
            // A file without a number leaves the code at -1 and counts as a failure, like any exit
            // code other than 0.
            const bool read = std::fscanf(file, "%d", &code) == 1;
            std::fclose(file);
            std::remove(windowsPath(status).c_str());
            if (!read || code != 0)
                error = argv[0] + format(" failed (exit code %d)", code);
            return read && code == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error = argv[0] + " did not end within 60 s";
    return false;
}

} // namespace lz3host
