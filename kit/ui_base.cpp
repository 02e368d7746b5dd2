#include "ui_private.hpp"

namespace DISTRHO {

NextUi nextUi;

UI::UI(unsigned width, unsigned height, bool automaticallyScaleAndSetAsMinimumSize)
    : NanoBaseWidget(*nextUi.window), host(nextUi.host)
{
    if (width == 0 || height == 0) {
        width = DISTRHO_UI_DEFAULT_WIDTH;
        height = DISTRHO_UI_DEFAULT_HEIGHT;
    }
    DGL_NAMESPACE::Window& window = getWindow();
    const double scale = window.getScaleFactor();
    const auto scaledWidth = static_cast<unsigned>(width * scale);
    const auto scaledHeight = static_cast<unsigned>(height * scale);
    // The view opened the window at the default size; another size is taken here.
    if (window.getWidth() != scaledWidth || window.getHeight() != scaledHeight)
        window.setSize(scaledWidth, scaledHeight);
    // The widget follows the window's configure events, which may have come before it
    // existed.
    Widget::setSize(scaledWidth, scaledHeight);
    if (automaticallyScaleAndSetAsMinimumSize)
        setGeometryConstraints(width, height, true, true, false);
}

UI::~UI() = default;

void* UI::getPluginInstancePointer() const noexcept
{
    return host->pluginInstance();
}

void UI::setState(const char* key, const char* value)
{
    host->sendState(key, value);
}

}  // namespace DISTRHO
