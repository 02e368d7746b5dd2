#pragma once

// Kit-internal: the plug-in's end of the channel from the editor. The editor's view sends
// each state value the user chose as a "state-set" message; a host that cannot make
// messages gets the value handed over directly. Either way the plug-in takes it, and a
// host that offers IComponentHandler2 learns that its project has changed.

#include <memory>
#include <string>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "ref_counted.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {

// The message id and its two binary attributes, the key and the value without their NULs.
constexpr const char* kStateSetMessage = "state-set";
constexpr const char* kStateSetKey = "key";
constexpr const char* kStateSetValue = "value";

class StateReceiver final : public RefCounted<Steinberg::Vst::IConnectionPoint> {
public:
    explicit StateReceiver(std::shared_ptr<Vst3Instance> instance);

    StateReceiver(const StateReceiver&) = delete;
    StateReceiver& operator=(const StateReceiver&) = delete;

    // Held until replaced, or until the controller is terminated (null).
    void setComponentHandler(Steinberg::Vst::IComponentHandler* handler);

    // Hands a value of a declared state to the plug-in; false when there is no plug-in
    // or the key is not one of its states. A value that differs from the plug-in's
    // current one marks the host's project as changed.
    bool apply(const std::string& key, const std::string& value);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

    // IConnectionPoint: the view connects itself; only its "state-set" messages are taken.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

private:
    ~StateReceiver() override = default;

    const std::shared_ptr<Vst3Instance> instance;
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler2> dirtyHandler;  // null when the host offers none
};

}  // namespace DISTRHO
