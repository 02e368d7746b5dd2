// The editor in real windows (a virtual X server, and under Wine its Windows windows),
// as hosts use it: what it draws, read back from screenshots; clicks that
// choose a device, read back through IComponent::getState; the host told of the change;
// the scale factor; hosts without a run loop, a message maker or IComponentHandler2;
// closing while a poll is due; and, for AddressSanitizer, open and close cycles.
#include "editor_host.h"
#include "groups.h"
#include "host.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdlib>
#include <thread>

namespace lz3host {
namespace {

using namespace Steinberg::Vst;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const int kWidth = 500, kHeight = 152;
const Rgb kBackground = {22, 25, 32}, kButton = {47, 61, 77}, kTitle = {245, 245, 245}, kLabel = {255, 255, 255};

// Where each element is drawn, with room around text for its ascenders and descenders.
const Area kTitleArea = {18, 10, 464, 30};    // baseline y 32, size 22
const Area kStatusArea = {18, 46, 464, 22};   // baseline y 62, size 16
const Area kButtonArea = {16, 78, 468, 52};
const Area kLabelArea = {26, 94, 450, 22};    // baseline y 110, size 16, inside the button
// Inside the button, clear of its rounded corners and of labels up to 380 pixels wide.
const Area kButtonFill = {410, 82, 70, 44};
// Drawn on by nothing but the background.
const Area kMargins[] = {{0, 0, kWidth, 8}, {0, 134, kWidth, 18}, {0, 0, 14, kHeight}, {488, 0, 12, kHeight}};

int cycleCount = 0;

// A component handler that counts what the plug-in tells the host; IComponentHandler2
// only when offered.
class ComponentHandler : public IComponentHandler, public IComponentHandler2
{
public:
    explicit ComponentHandler(bool offersDirty) : offersDirty(offersDirty) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (sameId(iid, FUnknown::iid.toTUID()) || sameId(iid, IComponentHandler::iid.toTUID()))
            *obj = static_cast<IComponentHandler*>(this);
        else if (offersDirty && sameId(iid, IComponentHandler2::iid.toTUID()))
            *obj = static_cast<IComponentHandler2*>(this);
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }

    tresult PLUGIN_API setDirty(TBool state) override
    {
        dirtyCalls += state ? 1 : 0;
        return kResultOk;
    }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultOk; }
    tresult PLUGIN_API startGroupEdit() override { return kResultOk; }
    tresult PLUGIN_API finishGroupEdit() override { return kResultOk; }

    const bool offersDirty;
    int dirtyCalls = 0;
    int32 references = 1;
};

std::string selection(Instance& plugin)
{
    std::string id;
    return parseChunk(plugin.state(), id) ? id : "(unreadable chunk)";
}

// An open editor on a plug-in instance of its own, closed and released at the end.
struct OpenEditor
{
    explicit OpenEditor(Check& c, bool offerRunLoop = true, FUnknown* context = hostApplication())
        : check(c), host(kWidth, kHeight, offerRunLoop), plugin(context)
    {
        if (!c.expect(host.parent() != nullptr, "the host has no parent window (no window system?)") || !plugin.ready(c))
            return;
        view = plugin.controller()->createView(ViewType::kEditor);
        if (!c.expect(view != nullptr, "createView gave no view"))
            return;
        view->setFrame(host.frame());
    }

    bool attach()
    {
        ViewRect size;
        if (view == nullptr || !check.expectResult(view->getSize(&size), kResultOk, "getSize before attached"))
            return false;
        host.sizeParent(size.getWidth(), size.getHeight());
        attached = check.expectResult(view->attached(host.parent(), EditorHost::platformType()), kResultOk, "attached");
        return attached;
    }

    ~OpenEditor()
    {
        if (attached)
            check.expectResult(view->removed(), kResultOk, "removed");
        if (view != nullptr)
        {
            view->setFrame(nullptr);
            view->release();
        }
    }

    // A screenshot once the editor has drawn its background.
    bool drawn(const std::string& name, Image& shot)
    {
        std::string error;
        const bool ok = host.runUntil(
            [&] {
                const Area topLeft = {0, 0, 4, 4};
                return host.screenshot(name, shot, error) && shot.width() > 4 &&
                       shot.count(topLeft, kBackground) == shot.pixels(topLeft) &&
                       shot.count({shot.width() - 4, shot.height() - 4, 4, 4}, kBackground) == 16;
            },
            milliseconds(20000));
        return check.expect(ok, "no frame with the background within 20 s: " + error);
    }

    bool attachAndDraw(const std::string& name, Image& shot) { return attach() && drawn(name, shot); }

    bool shoot(const std::string& name, Image& shot)
    {
        std::string error;
        return check.expect(host.screenshot(name, shot, error), "screenshot " + name + ": " + error);
    }

    bool click(int x, int y, int button = 1, int count = 1)
    {
        std::string error;
        return check.expect(host.click(x, y, button, count, error), format("click at %d,%d: ", x, y) + error);
    }

    // Runs until the editor has polled the plug-in since now: a poll is at most 300 ms
    // plus one timer period away.
    void pollPassed() { host.run(milliseconds(450)); }

    Check& check;
    EditorHost host;
    Instance plugin;
    IPlugView* view = nullptr;
    bool attached = false;
};

// The fixed layout of a frame, whatever the texts say.
void expectLayout(Check& c, const Image& shot, const char* what)
{
    for (const Area& a : kMargins)
        c.expectEqual(shot.count(a, kBackground), shot.pixels(a),
                      format("%s: background pixels in the margin at %d,%d", what, a.x, a.y));
    c.expectEqual(shot.count(kButtonFill, kButton), shot.pixels(kButtonFill),
                  format("%s: button-coloured pixels inside the button", what));
    for (const Area& a : kMargins)
        c.expectEqual(shot.count(a, kButton), 0, format("%s: button-coloured pixels in the margin at %d,%d", what, a.x, a.y));
    // Text in its own colour: the title's (245) never reaches the label's (255), however
    // its edges blend, so a swap of the two fails.
    c.expect(shot.count(kTitleArea, kTitle) > 100, format("%s: no title text in (245, 245, 245)", what));
    c.expectEqual(shot.count(kTitleArea, kLabel), 0, format("%s: title pixels in the label's colour", what));
    c.expect(shot.count(kLabelArea, kLabel) > 10, format("%s: no label text in (255, 255, 255) on the button", what));
}

// -- with windows --------------------------------------------------------------------

void drawing(Check& c)
{
    OpenEditor editor(c);
    if (!editor.attach())
        return;
    c.expectEqual(editor.host.timersRegistered(), editor.host.platformType() == std::string("HWND") ? 0 : 1,
                  "timers on the host's run loop");
    int width = 0, height = 0;
    std::string windowClass;
    if (c.expect(editor.host.editorWindow(width, height, windowClass), "the parent window holds no editor window"))
    {
        c.expectEqual(format("%dx%d", width, height), "500x152", "the editor window's size");
        c.expectEqual(windowClass, "Vantrel-Orbask Selvora LZ-3 Input", "the editor window's class");
    }
    ViewRect size;
    editor.view->getSize(&size);
    c.expectEqual(sizeText(size), "500x152", "getSize while open");

    Image shot;
    if (!editor.drawn("editor", shot))
        return;
    c.expectEqual(format("%dx%d", shot.width(), shot.height()), "500x152", "the screenshot's size");
    expectLayout(c, shot, "first frame");
    // The worker's first pass gives a status (two LZ-3 present, none selected); the next
    // poll shows it.
    const bool status = editor.host.runUntil(
        [&] {
            std::string error;
            return editor.host.screenshot("editor-status", shot, error) && shot.count(kStatusArea, kTitle) > 30;
        },
        milliseconds(20000));
    c.expect(status, "no status text within 20 s");
    std::printf("    background %d/%d margin pixels, button %d/%d fill pixels, text pixels: title %d, status %d, label %d\n",
                shot.count(kMargins[0], kBackground) + shot.count(kMargins[1], kBackground) +
                    shot.count(kMargins[2], kBackground) + shot.count(kMargins[3], kBackground),
                shot.pixels(kMargins[0]) + shot.pixels(kMargins[1]) + shot.pixels(kMargins[2]) + shot.pixels(kMargins[3]),
                shot.count(kButtonFill, kButton), shot.pixels(kButtonFill), shot.count(kTitleArea, kTitle),
                shot.count(kStatusArea, kTitle), shot.count(kLabelArea, kLabel));

    c.expectResult(editor.view->removed(), kResultOk, "removed");
    editor.attached = false;
    c.expectEqual(editor.host.timersRegistered(), 0, "timers left on the run loop after removed");
    c.expect(!editor.host.editorWindow(width, height, windowClass), "an editor window is left after removed");
    std::string first;
    c.expectEqual(editor.host.windowSystemErrors(first), 0, "X errors (first: " + first + ")");
}

// Two virtual LZ-3 are present and the plug-in is inactive, so nothing is selected by
// itself: every selection comes from a click.
void clicksChooseDevices(Check& c)
{
    OpenEditor editor(c);
    ComponentHandler handler(true);
    editor.plugin.controller()->setComponentHandler(&handler);
    Image shot;
    if (!editor.attachAndDraw("clicks-before", shot))
        return;
    // Both devices listed (the worker's first pass) and shown (the next poll).
    editor.host.run(milliseconds(1500));
    editor.shoot("clicks-before", shot);
    const int labelBefore = shot.rightmostInk(kLabelArea, kButton);
    const int messagesBefore = hostApplication()->messagesMade;

    // Just outside the band, and with other buttons or a release inside it: nothing.
    struct Miss { int x, y, button; };
    for (const Miss& m : {Miss{250, 77, 1}, Miss{250, 131, 1}, Miss{250, 100, 2}, Miss{250, 100, 3}})
        editor.click(m.x, m.y, m.button);
    editor.pollPassed();
    c.expectEqual(selection(editor.plugin), "", "the selection after clicks outside the band or of other buttons");
    c.expectEqual(handler.dirtyCalls, 0, "setDirty calls after clicks that chose nothing");

    // The band's top edge at the window's left end: the first device.
    editor.click(5, 78);
    std::string first;
    c.expect(editor.host.runUntil([&] { first = selection(editor.plugin); return !first.empty(); }, milliseconds(5000)),
             "a click at 5,78 selected nothing");
    c.expectEqual(handler.dirtyCalls, 1, "setDirty calls after the first selection");
    c.expect(hostApplication()->messagesMade > messagesBefore, "the editor sent no message through the host");
    editor.pollPassed();

    // Two presses before the next poll both choose from the same copy: one step, to the
    // other device, and one change for the host.
    editor.click(495, 130, 1, 2);
    std::string second;
    c.expect(editor.host.runUntil([&] { second = selection(editor.plugin); return second != first; }, milliseconds(5000)),
             "a double click at 495,130 did not move the selection from " + first);
    editor.pollPassed();
    c.expect(!second.empty(), "the double click selected nothing");
    c.expectEqual(selection(editor.plugin), second, "the selection a poll after the double click");
    c.expectEqual(handler.dirtyCalls, 2, "setDirty calls after the double click");

    editor.shoot("clicks-after", shot);
    const int labelAfter = shot.rightmostInk(kLabelArea, kButton);
    c.expect(labelAfter > labelBefore + 100,
             format("the label did not grow from \"Select LZ-3\" to a device's name: right edge %d, then %d",
                    labelBefore, labelAfter));
    expectLayout(c, shot, "after the clicks");
    editor.plugin.controller()->setComponentHandler(nullptr);
}

// Once the plug-in is active it opens the selected device: the status line changes
// without a click, at the editor's next poll.
void statusFollowsThePlugin(Check& c)
{
    OpenEditor editor(c);
    Image shot;
    if (!editor.attachAndDraw("status-before", shot))
        return;
    editor.host.run(milliseconds(1500));
    editor.click(250, 100);
    if (!c.expect(editor.host.runUntil([&] { return !selection(editor.plugin).empty(); }, milliseconds(5000)),
                  "a click in the band selected nothing"))
        return;
    editor.host.run(milliseconds(1500));
    editor.shoot("status-selected", shot);
    const int statusBefore = shot.rightmostInk(kStatusArea, kBackground);
    c.expect(statusBefore > kStatusArea.x, "no status text while inactive");

    c.expectResult(editor.plugin.setup(48000, 512), kResultOk, "setupProcessing");
    c.expectResult(editor.plugin.start(), kResultOk, "start");
    const Clock::time_point activated = Clock::now();
    int statusAfter = statusBefore;
    const bool changed = editor.host.runUntil(
        [&] {
            std::string error;
            if (!editor.host.screenshot("status-receiving", shot, error))
                return false;
            statusAfter = shot.rightmostInk(kStatusArea, kBackground);
            return statusAfter != statusBefore && statusAfter > kStatusArea.x;
        },
        milliseconds(20000));
    const long long ms = std::chrono::duration_cast<milliseconds>(Clock::now() - activated).count();
    c.expect(changed, format("the status line did not change within 20 s of activation (right edge %d)", statusBefore));
    std::printf("    status line changed %lld ms after activation (right edge %d, then %d)\n", ms, statusBefore, statusAfter);
    expectLayout(c, shot, "while receiving");
    editor.plugin.stop();
}

// A host that makes no messages, or has no application object at all, and offers no
// IComponentHandler2 still sees the click take effect.
void plainHost(Check& c)
{
    struct Case { const char* what; bool makesMessages; FUnknown* context; };
    const Case cases[] = {
        {"without messages", false, hostApplication()},
        {"without an application object", true, nullptr},
    };
    for (const Case& k : cases)
    {
        hostApplication()->makesMessages = k.makesMessages;
        const int messagesBefore = hostApplication()->messagesMade;
        {
            OpenEditor editor(c, true, k.context);
            ComponentHandler handler(false);
            editor.plugin.controller()->setComponentHandler(&handler);
            Image shot;
            if (editor.attachAndDraw(format("plain-host-%d", int(&k - cases)), shot))
            {
                editor.host.run(milliseconds(1500));
                editor.click(250, 100);
                c.expect(editor.host.runUntil([&] { return !selection(editor.plugin).empty(); }, milliseconds(5000)),
                         std::string(k.what) + ": a click in the band selected nothing");
                c.expectEqual(handler.dirtyCalls, 0,
                              std::string(k.what) + ": setDirty calls on a handler without IComponentHandler2");
            }
            editor.plugin.controller()->setComponentHandler(nullptr);
        }
        c.expectEqual(hostApplication()->messagesMade, messagesBefore, std::string(k.what) + ": messages made");
    }
    hostApplication()->makesMessages = true;
}

void setScaleEnvironment(const char* value)
{
#ifdef _WIN32
    _putenv_s("DPF_SCALE_FACTOR", value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv("DPF_SCALE_FACTOR", value, 1);
    else
        unsetenv("DPF_SCALE_FACTOR");
#endif
}

// The window is made at the scaled size and the host told of it; the drawing keeps its
// coordinates, and the background covers the whole window.
void scaleFactors(Check& c)
{
    struct ScaleCase { const char* environment; float hostScale; int width, height; };
    const ScaleCase cases[] = {
        {"2", 0.0f, 1000, 304},
        {"0.5", 0.0f, 500, 152},
        {nullptr, 1.5f, 750, 228},
        {"2", 1.25f, 625, 190},
    };
    for (const ScaleCase& k : cases)
    {
        const std::string at = format("DPF_SCALE_FACTOR %s, content scale %g: ", k.environment ? k.environment : "unset",
                                      k.hostScale);
        setScaleEnvironment(k.environment);
        {
            OpenEditor editor(c);
            auto* scale = query<IPlugViewContentScaleSupport>(editor.view);
            if (scale != nullptr)
            {
                if (k.hostScale > 0.0f)
                    scale->setContentScaleFactor(k.hostScale);
                scale->release();
            }
            ViewRect before;
            if (editor.view != nullptr)
                editor.view->getSize(&before);
            if (!editor.attach())
                continue;
            ViewRect size;
            editor.view->getSize(&size);
            c.expectEqual(sizeText(size), format("%dx%d", k.width, k.height), at + "getSize while open");
            c.expectEqual(editor.host.resizeRequests(), sizeText(before) == sizeText(size) ? 0 : 1,
                          at + "resizeView calls");
            Image shot;
            if (!editor.drawn(format("scale-%dx%d", k.width, k.height), shot))
                continue;
            c.expectEqual(format("%dx%d", shot.width(), shot.height()), format("%dx%d", k.width, k.height),
                          at + "the screenshot's size");
            expectLayout(c, shot, at.c_str());
            const Area right = {kWidth, 0, k.width - kWidth, k.height}, below = {0, kHeight, kWidth, k.height - kHeight};
            c.expectEqual(shot.count(right, kBackground) + shot.count(below, kBackground),
                          shot.pixels(right) + shot.pixels(below), at + "background pixels beyond 500x152");
        }
    }
    setScaleEnvironment(nullptr);
}

// Without a run loop the editor still opens at its size, and closes cleanly.
void withoutRunLoop(Check& c)
{
    OpenEditor editor(c, false);
    if (!editor.attach())
        return;
    c.expectEqual(editor.host.timersRegistered(), 0, "timers registered without a run loop");
    int width = 0, height = 0;
    std::string windowClass;
    c.expect(editor.host.editorWindow(width, height, windowClass) && width == kWidth && height == kHeight,
             format("the editor window is %dx%d", width, height));
    Image shot;
    if (editor.drawn("no-run-loop", shot))
        expectLayout(c, shot, "without a run loop");
}

// Closing while a poll is due, and a host that calls the timer after removed.
void closeWhilePollIsDue(Check& c)
{
    OpenEditor editor(c);
    if (!editor.attach())
        return;
    editor.host.run(milliseconds(100));
    std::this_thread::sleep_for(milliseconds(400));
    c.expectResult(editor.view->removed(), kResultOk, "removed while a poll is due");
    editor.attached = false;
    editor.host.callStaleTimers();
    editor.host.run(milliseconds(50));
    std::string first;
    c.expectEqual(editor.host.windowSystemErrors(first), 0, "X errors (first: " + first + ")");
}

// One plug-in whose editor a host opens and closes in the same parent window, with
// clicks now and then, and every few cycles closing while a poll is due.
void openCloseCycles(Check& c)
{
    OpenEditor editor(c);
    if (editor.view == nullptr)
        return;
    editor.view->release();
    editor.view = nullptr;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < cycleCount && !c.failed(); ++i)
    {
        editor.view = editor.plugin.controller()->createView(ViewType::kEditor);
        if (!c.expect(editor.view != nullptr, format("cycle %d: createView gave no view", i)))
            return;
        editor.view->setFrame(editor.host.frame());
        if (!editor.attach())
            return;
        editor.host.run(milliseconds(40));
        if (i % 10 == 3)
            editor.click(250, 100);
        if (i % 5 == 4)
            std::this_thread::sleep_for(milliseconds(320));
        c.expectResult(editor.view->removed(), kResultOk, format("cycle %d: removed", i));

        editor.attached = false;
        editor.view->setFrame(nullptr);
        editor.view->release();
        editor.view = nullptr;
    }
    editor.host.callStaleTimers();
    std::printf("    %d cycles in %lld ms\n", cycleCount,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()));
    std::string first;
    c.expectEqual(editor.host.windowSystemErrors(first), 0, "X errors (first: " + first + ")");
    int width = 0, height = 0;
    std::string windowClass;
    c.expect(!editor.host.editorWindow(width, height, windowClass), "an editor window is left after the cycles");
}

const CheckCase kEditorChecks[] = {
    {"drawing", drawing},
    {"clicks choose devices", clicksChooseDevices},
    {"status follows the plug-in", statusFollowsThePlugin},
    {"host without messages, an application object or IComponentHandler2", plainHost},
    {"scale factors", scaleFactors},
    {"without a run loop", withoutRunLoop},
    {"close while a poll is due", closeWhilePollIsDue},
};

} // namespace

int runEditorChecks()
{
    return runGroup("editor", kEditorChecks);
}

int runEditorCycles(int count)
{
    cycleCount = count;
    const std::string name = format("%d editor open/close cycles", count);
    const CheckCase cases[] = {{name.c_str(), openCloseCycles}};
    return runGroup("editor-cycles", cases);
}

} // namespace lz3host
