/*
 * Gives the host the edit controller that VST3 expects, which here serves mainly to open the
 * editor. It shares the component's Vst3Instance and holds one StateReceiver; setComponentHandler
 * passes the host's handler to that receiver, and createView hands the instance, host application
 * and receiver to the view. Parameter calls answer as for an empty list, and terminate drops the
 * host application and clears the handler.
 */
#include <cstring>
#include <exception>

#include "diagnostics.hpp"
#include "ref_counted.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"
#include "vst3_state_receiver.hpp"
#include "vst3_view.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The controller keeps no state and has no parameters: the component holds the state,
// and the editor reads the plug-in object directly and sends it what the user chose.
class Controller final : public RefCounted<IEditController> {
public:
    // Members initialise in declaration order, so instance is copied from the parameter before the
    // receiver's initialiser moves the parameter away. Swapping the two member declarations would
    // leave instance empty. The false makes IPtr adopt the new object's first reference rather
    // than add one.
    explicit Controller(std::shared_ptr<Vst3Instance> instance)
        : instance(instance), receiver(new StateReceiver(std::move(instance)), false)
    {
    }

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // FUnknown

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);

        if (sameId(iid, FUnknown_iid) || sameId(iid, IPluginBase_iid) || sameId(iid, IEditController_iid)) {
            addRef();
            *obj = static_cast<IEditController*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    // IPluginBase: the plug-in itself is made by the component's initialize.

    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        instance->keepHostApplication(context);
        return kResultOk;
    }

    tresult PLUGIN_API terminate() override
    {
        instance->dropHostApplication();
        receiver->setComponentHandler(nullptr);
        return kResultOk;
    }

    // IEditController

    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kNotImplemented; }
    tresult PLUGIN_API getState(IBStream*) override { return kNotImplemented; }

    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue, String128) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override { return kInvalidArgument; }
    // These return a value, not a result code, so a parameter that does not exist can only be
    // answered with 0.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue) override { return 0.0; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue) override { return 0.0; }
    ParamValue PLUGIN_API getParamNormalized(ParamID) override { return 0.0; }
    tresult PLUGIN_API setParamNormalized(ParamID, ParamValue) override { return kInvalidArgument; }

    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override
    {
        receiver->setComponentHandler(handler);
        return kResultOk;
    }

    IPlugView* PLUGIN_API createView(FIDString name) override
    {
        // strcmp must not see null, and ViewType::kEditor is the one view offered.
        if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0)
            return nullptr;
        try {
            // Qualified because the bare name would find this member function, which hides the
            // namespace's createView.
            return DISTRHO::createView(instance, instance->hostApplication, receiver);
        } catch (const std::exception& e) {
            // The host learns of a failure only by the null pointer.
            kitError("editor view not made: %s", e.what());
            return nullptr;
        }
    }

private:
    ~Controller() = default;

    const std::shared_ptr<Vst3Instance> instance;
    const IPtr<StateReceiver> receiver;
};

}  // namespace

// An allocation failure leaves as an exception, which the component's queryInterface catches.
Steinberg::Vst::IEditController* createController(std::shared_ptr<Vst3Instance> instance)
{
    return new Controller(std::move(instance));
}

}  // namespace DISTRHO
