#include "editor_window.hpp"

#include <stdexcept>

namespace DISTRHO {

namespace {

// Names the native window class on Windows (registered with the first editor window)
// and the window's class hint on X11.
constexpr const char* kWindowClassName = DISTRHO_PLUGIN_BRAND "-" DISTRHO_PLUGIN_NAME;

// Makes the UI only while nextUi points at this window, and leaves nextUi empty.
UI* makeUi(DGL_NAMESPACE::Window& window, UiHost& host)
{
    nextUi = NextUi{&window, &host};
    struct Reset {
        ~Reset() { nextUi = NextUi{}; }
    } reset;
    return createUI();
}

}  // namespace

EditorWindow::EditorWindow(uintptr_t parent, unsigned width, unsigned height, double scaleFactor, UiHost& host)
    : app(std::make_unique<DGL_NAMESPACE::Application>(false))
{
    app->setClassName(kWindowClassName);
    window = std::make_unique<DGL_NAMESPACE::Window>(*app, parent, width, height, scaleFactor, false);
    if (window->getNativeWindowHandle() == 0)
        throw std::runtime_error("the editor's window could not be made");
    const DGL_NAMESPACE::Window::ScopedGraphicsContext context(*window);
    editor.reset(makeUi(*window, host));
    if (editor == nullptr)
        throw std::runtime_error("the program made no editor");
}

EditorWindow::~EditorWindow()
{
    {
        const DGL_NAMESPACE::Window::ScopedGraphicsContext context(*window);
        editor.reset();
    }
    window.reset();
    app.reset();
}

}  // namespace DISTRHO
