// The editor view on X11: embedded by window id, driven by a timer on the host's run loop.

#include <X11/Xlib.h>

// DGL's own parts, for the application's window-system connection.
#include "dgl/src/ApplicationPrivateData.hpp"
#include "dgl/src/pugl.hpp"

#include "diagnostics.hpp"
#include "editor_window.hpp"
#include "ref_counted.hpp"
#include "view_platform.hpp"
#include "vst3_common.hpp"

namespace DISTRHO {

// DGL lets a class of this name reach an application's event loop.
class PluginApplication {
public:
    // Waits until the X server has handled every request of the editor so far (the
    // window's creation and mapping among them), then handles the events that came of
    // them: the first frame is drawn before attached returns, with or without a run loop.
    static void handleEventsNow(DGL_NAMESPACE::Application& app)
    {
        XSync(static_cast<Display*>(DGL_NAMESPACE::puglGetNativeWorld(app.pData->world)), False);
        app.idle();
    }
};

using namespace Steinberg;
using namespace Steinberg::Linux;

const char* const kViewPlatformType = "X11EmbedWindowID";

double platformScaleFactor(uintptr_t)
{
    return 1.0;
}

namespace {

constexpr TimerInterval kIdleMilliseconds = 16;

// The poll first, then the window's events: clicks that arrived together all act on the
// same copy of the capture state.
void idle(EditorWindow& editor)
{
    editor.ui().uiIdle();
    editor.application().idle();
}

// Registered with the host, which may keep a reference after the editor has gone:
// it then does nothing.
class TimerHandler final : public RefCounted<ITimerHandler> {
public:
    explicit TimerHandler(EditorWindow& editor) : editor(&editor) {}

    void detach() { editor = nullptr; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);
        if (sameId(iid, FUnknown_iid) || sameId(iid, ITimerHandler_iid)) {
            addRef();
            *obj = static_cast<ITimerHandler*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    void PLUGIN_API onTimer() override
    {
        if (editor != nullptr)
            idle(*editor);
    }

private:
    ~TimerHandler() override = default;

    EditorWindow* editor;
};

class RunLoopTimer final : public EditorTimer {
public:
    RunLoopTimer(EditorWindow& editor, IPtr<IRunLoop> runLoop)
        : runLoop(std::move(runLoop)), handler(new TimerHandler(editor), false)
    {
        if (this->runLoop->registerTimer(handler, kIdleMilliseconds) != kResultOk) {
            kitError("the host's run loop refused the editor's timer");
            this->runLoop = nullptr;
        }
    }

    ~RunLoopTimer() override
    {
        if (runLoop)
            runLoop->unregisterTimer(handler);
        handler->detach();
    }

private:
    IPtr<IRunLoop> runLoop;
    IPtr<TimerHandler> handler;
};

// A host without a run loop gets the first frame, and no polling.
class NoTimer final : public EditorTimer {};

}  // namespace

std::unique_ptr<EditorTimer> startEditorTimer(EditorWindow& editor, IPlugFrame* frame)
{
    editor.ui().uiIdle();
    PluginApplication::handleEventsNow(editor.application());
    void* found = nullptr;
    if (frame != nullptr && frame->queryInterface(IRunLoop_iid, &found) == kResultOk && found != nullptr)
        return std::make_unique<RunLoopTimer>(editor, IPtr<IRunLoop>(static_cast<IRunLoop*>(found), false));
    return std::make_unique<NoTimer>();
}

}  // namespace DISTRHO
