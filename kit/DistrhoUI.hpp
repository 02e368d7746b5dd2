#pragma once

// The UI base class: what an editor program derives from. One top-level DGL widget that
// covers the editor's window and is its own NanoVG drawing context. The program
// supplies createUI.

#include <cstdint>

#include "DistrhoPluginInfo.h"
#include "dgl/NanoVG.hpp"

namespace DISTRHO {

class UiHost;

class UI : public DGL_NAMESPACE::NanoBaseWidget<DGL_NAMESPACE::TopLevelWidget> {
public:
    // A width or height of 0 takes the configured default size. The window is opened at
    // the size times the display scale factor, and the widget takes on the window's size.
    // With automatic scaling the drawing is scaled to the window and the size is the
    // minimum; without it, the drawing keeps its coordinates in the top-left part.
    explicit UI(unsigned width = 0, unsigned height = 0, bool automaticallyScaleAndSetAsMinimumSize = false);
    ~UI() override;

    // The plug-in object this editor belongs to, or null when there is none (yet or any
    // more): ask again each time rather than keep it.
    void* getPluginInstancePointer() const noexcept;

    // Hands a state value to the plug-in, as the host would on loading a project.
    void setState(const char* key, const char* value);

    // Called about every 16 ms while the editor is open, on the window's thread.
    virtual void uiIdle() {}

private:
    UiHost* const host;

    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;
};

// The program's factory hook: a new editor, made while the kit has its window ready.
UI* createUI();

}  // namespace DISTRHO
