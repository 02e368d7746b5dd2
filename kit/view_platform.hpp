#pragma once

// Kit-internal: what the editor view does differently on each platform, implemented once
// per platform (view_x11.cpp, view_win32.cpp) and chosen by the build.

#include <cstdint>
#include <memory>

#include "pluginterfaces/gui/iplugview.h"

namespace DISTRHO {

class EditorWindow;

// The one kind of parent window the view embeds into.
extern const char* const kViewPlatformType;

// The display's scale for an editor shown in `parent`, where the platform has one to
// give; 1 otherwise.
double platformScaleFactor(uintptr_t parent);

// Drives an open editor every 16 ms (its uiIdle, and whatever the platform needs to
// handle the window's events) until destroyed. Destroy it before the editor.
class EditorTimer {
public:
    virtual ~EditorTimer() = default;
};

// Starts the timer; `frame` may be null. Also gives the editor its first idle pass.
std::unique_ptr<EditorTimer> startEditorTimer(EditorWindow& editor, Steinberg::IPlugFrame* frame);

}  // namespace DISTRHO
