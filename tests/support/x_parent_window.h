#pragma once

#include <cstdint>

// A host's window on the X server of scripts/xvfb_session.sh, for in-process tests that
// embed an editor window in it.

typedef struct _XDisplay Display;

namespace lz3test {

class XParentWindow {
public:
    XParentWindow(unsigned width, unsigned height);  // fails the test without an X server
    ~XParentWindow();
    XParentWindow(const XParentWindow&) = delete;
    XParentWindow& operator=(const XParentWindow&) = delete;

    bool ready() const { return window != 0; }
    uintptr_t id() const { return window; }
    // Windows that the editor left inside it.
    unsigned childCount() const;

private:
    Display* display = nullptr;
    unsigned long window = 0;
};

}  // namespace lz3test
