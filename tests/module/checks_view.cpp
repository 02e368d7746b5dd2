// The editor view without a window: which views are made, and the view's interfaces,
// platform type and sizes.
#include "editor_host.h"
#include "groups.h"
#include "host.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstring>

namespace lz3host {
namespace {

using namespace Steinberg::Vst;

// The view sends the user's choice to the plug-in directly when the host has no
// application object to make messages with (the editor checks click through one).
void viewWithoutHostApplication(Check& c)
{
    Instance plugin(nullptr);
    if (!plugin.ready(c))
        return;
    IPlugView* view = plugin.controller()->createView(ViewType::kEditor);
    c.expect(view != nullptr, "createView made no view without an IHostApplication");
    if (view != nullptr)
        view->release();
}

void viewInterfacesAndSizes(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expect(plugin.controller()->createView("other") == nullptr, "createView(\"other\") made a view");
    IPlugView* view = plugin.controller()->createView(ViewType::kEditor);
    if (!c.expect(view != nullptr, "createView(editor) gave no view"))
        return;

    auto* scale = query<IPlugViewContentScaleSupport>(view);
    auto* connection = query<IConnectionPoint>(view);
    c.expect(scale != nullptr, "the view offers no IPlugViewContentScaleSupport");
    c.expect(connection != nullptr, "the view offers no IConnectionPoint");
    c.expectResult(view->isPlatformTypeSupported(EditorHost::platformType()), kResultTrue,
                   format("isPlatformTypeSupported(%s)", EditorHost::platformType()));
    for (FIDString other : {kPlatformTypeHWND, kPlatformTypeX11EmbedWindowID, kPlatformTypeNSView})
        if (std::strcmp(other, EditorHost::platformType()) != 0)
            c.expectResult(view->isPlatformTypeSupported(other), kResultFalse, format("isPlatformTypeSupported(%s)", other));
    c.expectResult(view->canResize(), kResultFalse, "canResize");
    c.expectResult(view->attached(nullptr, EditorHost::platformType()), kInvalidArgument, "attached(null)");
    c.expectResult(view->removed(), kResultFalse, "removed before attached");

    ViewRect size;
    c.expectResult(view->getSize(&size), kResultOk, "getSize");
    c.expectEqual(sizeText(size), "500x152", "the size before any content scale");

    // Before the editor exists the size follows the host's content scale, truncated.
    struct ScaleCase { float factor; const char* size; };
    const ScaleCase cases[] = {{1.5f, "750x228"}, {2.0f, "1000x304"}, {1.25f, "625x190"}, {1.0f, "500x152"}};
    if (scale != nullptr)
    {
        for (const ScaleCase& k : cases)
        {
            c.expectResult(scale->setContentScaleFactor(k.factor), kResultOk, format("setContentScaleFactor(%g)", k.factor));
            view->getSize(&size);
            c.expectEqual(sizeText(size), k.size, format("the size at content scale %g", k.factor));
        }
        c.expectResult(scale->setContentScaleFactor(0.0f), kInvalidArgument, "setContentScaleFactor(0)");
        scale->release();
    }
    if (connection != nullptr)
        connection->release();

    // The view outlives the plug-in it belonged to.
    plugin.terminate();
    c.expectResult(view->getSize(&size), kResultOk, "getSize after terminate");
    view->release();
}

const CheckCase kChecks[] = {
    {"a view without a host application", viewWithoutHostApplication},
    {"view interfaces and sizes", viewInterfacesAndSizes},
};

} // namespace

int runViewChecks()
{
    return runGroup("view", kChecks);
}

} // namespace lz3host
