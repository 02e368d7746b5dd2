// The editor view of a program whose createUI makes no editor (the probe's), embedded in
// a real X window: the view refuses to attach and leaves nothing open. Runs inside
// scripts/xvfb_session.sh.
#include <gtest/gtest.h>

#include "kit_host.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "x_parent_window.h"

namespace DISTRHO {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(EditorView, NoEditorFromTheProgramIsRefused)
{
    lz3test::XParentWindow parent(500, 152);
    ASSERT_TRUE(parent.ready());
    KitHost host;
    ASSERT_EQ(host.initialize(), kResultOk);
    void* found = nullptr;
    ASSERT_EQ(host.comp->queryInterface(IEditController_iid, &found), kResultOk);
    auto* controller = static_cast<IEditController*>(found);

    // A host without an application object gets a view all the same.
    IPlugView* view = controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent.id()), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(parent.childCount(), 0u) << "a refused editor left a window behind";
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 500);
    view->release();
    controller->release();
}

}  // namespace
}  // namespace DISTRHO
