#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "diagnostics.hpp"
#include "editor_window.hpp"
#include "ref_counted.hpp"
#include "view_platform.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"
#include "vst3_state_receiver.hpp"
#include "vst3_view.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// DPF_SCALE_FACTOR, read as a decimal number whatever the host's locale; below 1, or
// not a number, it counts as 1. 0 when it is not set.
double environmentScaleFactor()
{
    const char* text = std::getenv("DPF_SCALE_FACTOR");
    if (text == nullptr)
        return 0.0;
    double factor = 0.0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, factor).ec != std::errc() || !std::isfinite(factor))
        return 1.0;
    return std::max(1.0, factor);
}

// A message through the host's application object, or null when the host makes none.
IPtr<IMessage> stateMessage(IHostApplication* host, const char* key, const char* value)
{
    TUID iid;
    std::memcpy(iid, IMessage_iid, sizeof(TUID));
    void* made = nullptr;
    if (host->createInstance(iid, iid, &made) != kResultOk || made == nullptr)
        return nullptr;
    IPtr<IMessage> message(static_cast<IMessage*>(made), false);
    message->setMessageID(kStateSetMessage);
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr ||
        attributes->setBinary(kStateSetKey, key, static_cast<uint32>(std::strlen(key))) != kResultOk ||
        attributes->setBinary(kStateSetValue, value, static_cast<uint32>(std::strlen(value))) != kResultOk)
        return nullptr;
    return message;
}

class View final : public RefCounted<IPlugView, IPlugViewContentScaleSupport, IConnectionPoint>, public UiHost {
public:
    View(std::shared_ptr<Vst3Instance> instance, IPtr<IHostApplication> host, IPtr<StateReceiver> receiver)
        : instance(std::move(instance)), host(std::move(host)), receiver(std::move(receiver)), peer(this->receiver)
    {
    }

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // FUnknown

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);
        if (sameId(iid, FUnknown_iid) || sameId(iid, IPlugView_iid))
            *obj = static_cast<IPlugView*>(this);
        else if (sameId(iid, IPlugViewContentScaleSupport_iid))
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        else if (sameId(iid, IConnectionPoint_iid))
            *obj = static_cast<IConnectionPoint*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }

    // IPlugView

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return type != nullptr && std::strcmp(type, kViewPlatformType) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        KIT_CHECK_RETURN(parent != nullptr, kInvalidArgument);
        KIT_CHECK_RETURN(editor == nullptr, kResultFalse);
        if (isPlatformTypeSupported(type) != kResultTrue)
            return kResultFalse;

        const ViewRect announced = sizeWithoutEditor();
        try {
            const double scale = newWindowScale(reinterpret_cast<uintptr_t>(parent));
            editor = std::make_unique<EditorWindow>(reinterpret_cast<uintptr_t>(parent), scaled(kWidth, scale),
                                                    scaled(kHeight, scale), scale, *this);
            timer = startEditorTimer(*editor, frame);
        } catch (const std::exception& e) {
            timer.reset();
            editor.reset();
            kitError("editor not opened: %s", e.what());
            return kResultFalse;
        }

        // The host made its window at the size announced before; tell it the real one.
        ViewRect size = editorSize();
        if (frame && (size.getWidth() != announced.getWidth() || size.getHeight() != announced.getHeight()))
            frame->resizeView(this, &size);
        return kResultOk;
    }

    tresult PLUGIN_API removed() override
    {
        KIT_CHECK_RETURN(editor != nullptr, kResultFalse);
        timer.reset();
        editor.reset();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }

    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        KIT_CHECK_RETURN(size != nullptr, kInvalidArgument);
        *size = editor ? editorSize() : sizeWithoutEditor();
        return kResultOk;
    }

    // The editor has a fixed size: whatever the host asks, it stays.
    tresult PLUGIN_API onSize(ViewRect* size) override
    {
        KIT_CHECK_RETURN(size != nullptr, kInvalidArgument);
        return kResultOk;
    }

    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }

    tresult PLUGIN_API setFrame(IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return kResultOk;
    }

    tresult PLUGIN_API canResize() override { return kResultFalse; }

    tresult PLUGIN_API checkSizeConstraint(ViewRect* size) override
    {
        KIT_CHECK_RETURN(size != nullptr, kInvalidArgument);
        const ViewRect fixed = editor ? editorSize() : sizeWithoutEditor();
        size->right = size->left + fixed.getWidth();
        size->bottom = size->top + fixed.getHeight();
        return kResultOk;
    }

    // IPlugViewContentScaleSupport: applies to the editor opened next.

    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override
    {
        KIT_CHECK_RETURN(factor > 0.0f && std::isfinite(factor), kInvalidArgument);
        hostScale = factor;
        return kResultOk;
    }

    // IConnectionPoint: the kit connects the view to the plug-in's end when it makes it.

    tresult PLUGIN_API connect(IConnectionPoint* other) override
    {
        KIT_CHECK_RETURN(other != nullptr, kInvalidArgument);
        peer = other;
        return kResultOk;
    }

    tresult PLUGIN_API disconnect(IConnectionPoint* other) override
    {
        if (other != nullptr && other == peer.get())
            peer = nullptr;
        return kResultOk;
    }

    // The plug-in sends the editor nothing.
    tresult PLUGIN_API notify(IMessage*) override { return kResultFalse; }

    // UiHost

    // The editor uses the object on this thread, the host's main thread, where terminate
    // runs too, so it cannot go while the editor uses it.
    void* pluginInstance() const noexcept override
    {
        const PluginCall plugin(*instance);
        return plugin ? plugin->getInstancePointer() : nullptr;
    }

    // A host without an application object, or one that cannot make a message, still
    // sees the value taken.
    void sendState(const char* key, const char* value) override
    {
        KIT_CHECK_RETURN(key != nullptr && value != nullptr, );
        if (peer && host) {
            const IPtr<IMessage> message = stateMessage(host, key, value);
            if (message && peer->notify(message) == kResultOk)
                return;
        }
        receiver->apply(key, value);
    }

private:
    static constexpr unsigned kWidth = DISTRHO_UI_DEFAULT_WIDTH;
    static constexpr unsigned kHeight = DISTRHO_UI_DEFAULT_HEIGHT;

    ~View() override
    {
        timer.reset();
        editor.reset();
    }

    static unsigned scaled(unsigned pixels, double scale) { return static_cast<unsigned>(pixels * scale); }

    // The host's content scale; else DPF_SCALE_FACTOR; else the platform's display scale.
    double newWindowScale(uintptr_t parent) const
    {
        if (hostScale > 0.0)
            return hostScale;
        const double environment = environmentScaleFactor();
        return environment > 0.0 ? environment : platformScaleFactor(parent);
    }

    ViewRect sizeWithoutEditor() const
    {
        const double scale = hostScale > 0.0 ? hostScale : 1.0;
        return ViewRect(0, 0, static_cast<int32>(scaled(kWidth, scale)), static_cast<int32>(scaled(kHeight, scale)));
    }

    ViewRect editorSize() const
    {
        return ViewRect(0, 0, static_cast<int32>(editor->width()), static_cast<int32>(editor->height()));
    }

    const std::shared_ptr<Vst3Instance> instance;
    const IPtr<IHostApplication> host;  // null when the host offered none
    const IPtr<StateReceiver> receiver;
    IPtr<IConnectionPoint> peer;  // where the editor's messages go; the receiver unless reconnected
    IPtr<IPlugFrame> frame;
    double hostScale = 0.0;       // 0 until the host sets its content scale
    std::unique_ptr<EditorWindow> editor;
    std::unique_ptr<EditorTimer> timer;  // made after the editor and gone before it
};

}  // namespace

Steinberg::IPlugView* createView(std::shared_ptr<Vst3Instance> instance,
                                 Steinberg::IPtr<Steinberg::Vst::IHostApplication> host,
                                 Steinberg::IPtr<StateReceiver> receiver)
{
    return static_cast<Steinberg::IPlugView*>(new View(std::move(instance), std::move(host), std::move(receiver)));
}

}  // namespace DISTRHO
