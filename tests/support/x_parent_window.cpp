/*
 * Keeps its own connection to the X server and maps a plain window for an editor to embed itself
 * in. Without a server the constructor records a failure and leaves both members empty, so callers
 * need ready() before childCount(), which uses the display unchecked.
 */
#include "x_parent_window.h"

// Before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace lz3test {

XParentWindow::XParentWindow(unsigned width, unsigned height) : display(XOpenDisplay(nullptr))
{
    if (display == nullptr) {
        ADD_FAILURE() << "no X server: run this test inside scripts/xvfb_session.sh";
        return;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
}

XParentWindow::~XParentWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
}

unsigned XParentWindow::childCount() const
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    // A failed query counts as no children.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return count;
}

}  // namespace lz3test
