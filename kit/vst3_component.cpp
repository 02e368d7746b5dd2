/*
 * Implements the component, the object through which the host sets up a plug-in, switches it on
 * and off, and saves or loads its state. The constructor makes a shared Vst3Instance without a
 * plug-in, and initialize installs one; calls that need it go through a PluginCall and answer
 * kNotInitialized when there is none. The processor, controller and diagnostics objects are
 * reached by queryInterface and are given the same instance, so they share one plug-in. terminate
 * uninstalls it and drops the host application.
 */
#include <atomic>
#include <cstring>
#include <exception>

#include "diagnostics.hpp"
#include "ikit_diagnostics.hpp"
#include "module.hpp"
#include "ref_counted.hpp"
#include "state_chunk.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr uint32_t kFirstBufferSize = 1024;
constexpr double kFirstSampleRate = 44100.0;

class Component final : public RefCounted<IComponent> {
public:
    explicit Component(FUnknown* hostContext) : instance(std::make_shared<Vst3Instance>())
    {
        instance->keepHostApplication(hostContext);
    }

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // FUnknown

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);

        if (sameId(iid, FUnknown_iid) || sameId(iid, IPluginBase_iid) || sameId(iid, IComponent_iid)) {
            addRef();
            *obj = static_cast<IComponent*>(this);
            return kResultOk;
        }
        // A new diagnostics object is made for each request and goes straight to the caller;
        // unlike the two below, it is not kept. createDiagnostics reports failure by null, not by
        // an exception, so it can stay outside the try.
        if (sameId(iid, IKitDiagnostics_iid)) {
            *obj = createDiagnostics(instance);
            return *obj != nullptr ? kResultOk : kOutOfMemory;
        }
        // Making these objects can throw, and an exception must not cross the interface into the
        // host.
        try {
            if (sameId(iid, IAudioProcessor_iid))
                return shareObject(processor, createProcessor, obj);
            if (sameId(iid, IEditController_iid))
                return shareObject(controller, createController, obj);
        } catch (const std::exception& e) {
            kitError("interface object not made: %s", e.what());
            return kOutOfMemory;
        }
        return kNoInterface;
    }

    // IPluginBase

    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        // A second initialize without a terminate between is refused here, before the kept host
        // application is touched.
        KIT_CHECK_RETURN(!instance->installed(), kInvalidArgument);
        instance->keepHostApplication(context);

        // The exchange stores the default only if the size is still 0, so a value set meanwhile by
        // another thread survives.
        uint32_t unset = 0;
        nextBufferSize.compare_exchange_strong(unset, kFirstBufferSize);
        // The negated comparison also catches NaN, which is replaced by the default just like zero
        // and negative rates.
        if (!(nextSampleRate.load() > 0.0))
            nextSampleRate.store(kFirstSampleRate);
        const uint32_t bufferSize = nextBufferSize.load();
        const double sampleRate = nextSampleRate.load();

        try {
            instance->install(std::make_unique<PluginExporter>(bufferSize, sampleRate, false, moduleBundlePath()));
        } catch (const std::exception& e) {
            // A failed initialize undoes the keepHostApplication above.
            instance->dropHostApplication();
            kitError("plug-in instance not made: %s", e.what());
            return kInternalError;
        }
        // Matches the kDefaultActive flag in getBusInfo: both buses start on until activateBus
        // says otherwise.
        instance->inputBusOn.store(true);
        instance->outputBusOn.store(true);
        return kResultOk;
    }

    tresult PLUGIN_API terminate() override
    {
        // The plug-in goes first, while the host application is still kept.
        instance->uninstall();
        instance->dropHostApplication();
        return kResultOk;
    }

    // IComponent

    tresult PLUGIN_API getControllerClassId(TUID classId) override
    {
        KIT_CHECK_RETURN(classId != nullptr, kInvalidArgument);
        std::memcpy(classId, controllerClassId, sizeof(TUID));
        return kResultOk;
    }

    tresult PLUGIN_API setIoMode(IoMode) override { return kNotImplemented; }

    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override
    {
        // Event buses and unknown types count as none.
        return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
    }

    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        KIT_CHECK_VALUE_RETURN(type == kAudio || type == kEvent, type, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(dir == kInput || dir == kOutput, dir, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(index >= 0, index, kInvalidArgument);
        // kEvent is a valid type but has no buses, so each index is out of range.
        if (type == kEvent) {
            kitError("invalid bus, line %d", __LINE__);
            return kInvalidArgument;
        }
        KIT_CHECK_VALUE_RETURN(index == 0, index, kInvalidArgument);

        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = dir == kInput ? DISTRHO_PLUGIN_NUM_INPUTS : DISTRHO_PLUGIN_NUM_OUTPUTS;
        copyText16(bus.name, dir == kInput ? "Audio Input" : "Audio Output", sizeof(bus.name) / sizeof(bus.name[0]));
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }

    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }

    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        KIT_CHECK_VALUE_RETURN(dir == kInput || dir == kOutput, dir, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(index >= 0, index, kInvalidArgument);
        if (type == kEvent)
            return kResultOk;
        KIT_CHECK_VALUE_RETURN(type == kAudio, type, kInvalidArgument);
        KIT_CHECK_VALUE_RETURN(index == 0, index, kInvalidArgument);

        (dir == kInput ? instance->inputBusOn : instance->outputBusOn).store(state != 0);
        return kResultOk;
    }

    tresult PLUGIN_API setActive(TBool state) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        plugin->switchByHost(state != 0);
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* stream) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        try {
            return readStateChunk(stream, plugin->getStateKeys(),
                                  [&plugin](const std::string& key, const std::string& value) {
                                      plugin->setState(key.c_str(), value.c_str());
                                  });
        } catch (const std::exception& e) {
            kitError("state not loaded: %s", e.what());
            return kOutOfMemory;
        }
    }

    // Every state is asked for its current value at this moment.
    tresult PLUGIN_API getState(IBStream* stream) override
    {
        const PluginCall plugin(*instance);
        KIT_CHECK_RETURN(plugin, kNotInitialized);
        try {
            std::vector<StateEntry> states;
            for (const std::string& key : plugin->getStateKeys()) {
                const String value = plugin->getState(key.c_str());
                // Copied by length into an owned string, since value is gone at the end of each
                // pass while the list is written after the loop.
                states.push_back(StateEntry{key, std::string(value.buffer(), value.length())});
            }
            return writeStateChunk(stream, std::move(states));
        } catch (const std::exception& e) {
            kitError("state not saved: %s", e.what());
            return kOutOfMemory;
        }
    }

private:
    // Gives up only the references held in the slots: a processor or controller that the host
    // still holds stays alive.
    ~Component()
    {
        if (IAudioProcessor* made = processor.load())
            made->release();
        if (IEditController* made = controller.load())
            made->release();
    }

    // The object in `slot`, made at the first request from any thread and then shared:
    // of two threads that make one at once, the first to publish wins and the other
    // releases its own.
    template <typename Interface>
    tresult shareObject(std::atomic<Interface*>& slot, Interface* (*make)(std::shared_ptr<Vst3Instance>), void** obj)
    {
        Interface* object = slot.load();
        if (object == nullptr) {
            Interface* const made = make(instance);
            // On failure the exchange loads the winner's pointer into object, so both branches
            // leave object equal to the slot. If threads A and B both see null and A publishes
            // first, B's exchange fails, B releases its own and returns A's.
            if (slot.compare_exchange_strong(object, made))
                object = made;
            else
                made->release();
        }
        // One reference for the caller, on top of the one the slot keeps until the destructor.
        object->addRef();
        *obj = object;
        return kResultOk;
    }

    // Shared so that the objects handed out can outlast this component.
    const std::shared_ptr<Vst3Instance> instance;
    std::atomic<IAudioProcessor*> processor{nullptr};  // one reference held here once made
    std::atomic<IEditController*> controller{nullptr};
};

}  // namespace

Steinberg::Vst::IComponent* createComponent(Steinberg::FUnknown* hostContext)
{
    return new Component(hostContext);
}

}  // namespace DISTRHO
