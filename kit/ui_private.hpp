#pragma once

// Kit-internal: what a UI asks of the view that holds it, and the window the kit hands
// to the UI it makes next.

#include "DistrhoUI.hpp"

namespace DISTRHO {

// The view's side of an open editor. Called on the window's thread only.
class UiHost {
public:
    virtual void* pluginInstance() const noexcept = 0;
    virtual void sendState(const char* key, const char* value) = 0;

protected:
    ~UiHost() = default;
};

// Read by the UI constructor. The view sets it around each createUI call, on the host's
// main thread, with the window's drawing context current; outside such a call it is empty.
struct NextUi {
    DGL_NAMESPACE::Window* window = nullptr;
    UiHost* host = nullptr;
};
extern NextUi nextUi;

}  // namespace DISTRHO
