// The editor's snapshot, which hosts show in their plug-in browsers, drawn by the real
// editor in a fixed state: an active instance that has selected the one LZ-3 present by
// itself and receives from it, at a content scale the host sets. The picture is taken
// once two screenshots a poll apart are the same. scripts/render_snapshots.sh keeps the
// results in the tree; module.snapshots renders them afresh and compares.
#include "diagnostics.h"
#include "editor_host.h"
#include "groups.h"
#include "host.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <fstream>
#include <iterator>

namespace lz3host {
namespace {

using std::chrono::milliseconds;

const char kReceiving[] = "Receiving USB audio";
std::string shotName;
float shotScale = 1.0f;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void snapshot(Check& c)
{
    EditorHost host(int(500 * shotScale), int(152 * shotScale));
    Instance plugin;
    if (!c.expect(host.parent() != nullptr, "the host has no parent window (no window system?)") || !plugin.ready(c))
        return;
    c.expectResult(plugin.setup(48000, 512), kResultOk, "setupProcessing");
    c.expectResult(plugin.start(), kResultOk, "start");
    IPlugView* view = plugin.controller()->createView(Vst::ViewType::kEditor);
    if (!c.expect(view != nullptr, "createView gave no view"))
        return;
    if (auto* scale = query<IPlugViewContentScaleSupport>(view))
    {
        c.expectResult(scale->setContentScaleFactor(shotScale), kResultOk, "setContentScaleFactor");
        scale->release();
    }
    view->setFrame(host.frame());
    ViewRect size;
    view->getSize(&size);
    host.sizeParent(size.getWidth(), size.getHeight());
    if (c.expectResult(view->attached(host.parent(), EditorHost::platformType()), kResultOk, "attached"))
    {
        std::string status;
        const bool receiving = host.runUntil(
            [&] {
                std::vector<Fact> facts;
                status = readDiagnostics(plugin.component(), facts) == kResultOk ? factValue(facts, "status") : "";
                return status == kReceiving;
            },
            milliseconds(20000));
        c.expect(receiving, "the status is \"" + status + "\", not \"" + kReceiving + "\", 20 s after activation"
                            " (is one virtual LZ-3 present?)");
        const char* dir = std::getenv("LZ3_XVFB_DIR");
        std::string previous, error;
        bool still = false;
        for (int i = 0; receiving && !still && i < 20; ++i)
        {
            host.run(milliseconds(450));  // a poll and the drawing after it
            Image shot;
            if (!c.expect(host.screenshot(shotName, shot, error), "screenshot: " + error))
                break;
            const std::string bytes = fileBytes(std::string(dir) + "/" + shotName + ".ppm");
            still = bytes == previous;
            previous = bytes;
        }
        c.expect(still, "the editor's picture did not hold still for a poll within 10 s");
        c.expectResult(view->removed(), kResultOk, "removed");
    }
    view->setFrame(nullptr);
    view->release();
    plugin.stop();
}

} // namespace

int runSnapshot(const std::string& name, float scale)
{
    shotName = name;
    shotScale = scale;
    const CheckCase cases[] = {{"snapshot", snapshot}};
    return runGroup("snapshot", cases);
}

} // namespace lz3host
