// The editor view on Windows: a child of the host's HWND, driven by a timer on the
// editor's own window.

#include <windows.h>

#include "editor_window.hpp"
#include "view_platform.hpp"

namespace DISTRHO {

const char* const kViewPlatformType = "HWND";

namespace {

constexpr unsigned kIdleMilliseconds = 16;

using GetProcessDpiAwarenessFunc = HRESULT(WINAPI*)(HANDLE, DWORD*);
using GetScaleFactorForMonitorFunc = HRESULT(WINAPI*)(HMONITOR, DWORD*);

// Procedures are looked up by name and cast to their known types.
template <typename Function>
Function procedure(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Messages to the editor's window come through the host's own message loop.
class WindowTimer final : public EditorTimer, DGL_NAMESPACE::IdleCallback {
public:
    explicit WindowTimer(EditorWindow& editor) : editor(editor)
    {
        editor.nativeWindow().addIdleCallback(this, kIdleMilliseconds);
    }

    ~WindowTimer() override { editor.nativeWindow().removeIdleCallback(this); }

    void idleCallback() override { editor.ui().uiIdle(); }

private:
    EditorWindow& editor;
};

}  // namespace

// Only a DPI-aware host sees its windows at the monitor's real scale; for the others
// Windows scales the pixels itself.
double platformScaleFactor(uintptr_t parent)
{
    HMODULE shcore = LoadLibraryA("Shcore.dll");
    if (shcore == nullptr)
        return 1.0;
    const auto getAwareness = procedure<GetProcessDpiAwarenessFunc>(shcore, "GetProcessDpiAwareness");
    const auto getScale = procedure<GetScaleFactorForMonitorFunc>(shcore, "GetScaleFactorForMonitor");
    DWORD awareness = 0;
    DWORD percent = 100;
    if (getAwareness != nullptr && getScale != nullptr && getAwareness(nullptr, &awareness) == S_OK && awareness != 0) {
        const HMONITOR monitor = parent != 0 ? MonitorFromWindow(reinterpret_cast<HWND>(parent), MONITOR_DEFAULTTOPRIMARY)
                                             : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (getScale(monitor, &percent) != S_OK)
            percent = 100;
    }
    FreeLibrary(shcore);
    return percent / 100.0;
}

std::unique_ptr<EditorTimer> startEditorTimer(EditorWindow& editor, Steinberg::IPlugFrame*)
{
    editor.ui().uiIdle();
    return std::make_unique<WindowTimer>(editor);
}

}  // namespace DISTRHO
