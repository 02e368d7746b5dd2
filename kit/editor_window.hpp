#pragma once

// Kit-internal: one open editor. The DGL application, its window embedded in the host's
// window, and the program's UI drawn in it; made together and gone together.

#include <cstdint>
#include <memory>

#include "dgl/Application.hpp"
#include "ui_private.hpp"

namespace DISTRHO {

class EditorWindow {
public:
    // Opens a width x height window inside `parent` and makes the program's UI in it.
    // Throws std::runtime_error when the window or the UI cannot be made, with nothing
    // left open.
    EditorWindow(uintptr_t parent, unsigned width, unsigned height, double scaleFactor, UiHost& host);
    // The UI goes first, with its drawing context current, then the window, so that no
    // child window is left to the host's window.
    ~EditorWindow();

    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    unsigned width() const { return window->getWidth(); }
    unsigned height() const { return window->getHeight(); }

    DGL_NAMESPACE::Application& application() { return *app; }
    DGL_NAMESPACE::Window& nativeWindow() { return *window; }
    UI& ui() { return *editor; }

private:
    std::unique_ptr<DGL_NAMESPACE::Application> app;
    std::unique_ptr<DGL_NAMESPACE::Window> window;
    std::unique_ptr<UI> editor;
};

}  // namespace DISTRHO
