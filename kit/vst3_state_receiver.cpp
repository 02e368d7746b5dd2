/*
 * Turns an incoming message into a state change: notify checks the id and unpacks key and value,
 * then apply compares, stores and reports. The plug-in is looked up anew for each value, so one
 * that arrives before initialize or after terminate is refused, not kept for later. The change is
 * reported only through a handler given to setComponentHandler beforehand.
 */
#include "vst3_state_receiver.hpp"

#include <algorithm>
#include <cstring>

#include "diagnostics.hpp"
#include "vst3_common.hpp"

namespace DISTRHO {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool binaryAttribute(IAttributeList* attributes, const char* id, std::string& text)
{
    const void* data = nullptr;
    uint32 size = 0;
    // Null data with size 0 is a valid empty value; null with any other size is refused before
    // assign could read from it.
    if (attributes->getBinary(id, data, size) != kResultOk || (data == nullptr && size != 0))
        return false;
    text.assign(static_cast<const char*>(data), size);
    return true;
}

}  // namespace

StateReceiver::StateReceiver(std::shared_ptr<Vst3Instance> instance) : instance(std::move(instance)) {}

void StateReceiver::setComponentHandler(IComponentHandler* handler)
{
    dirtyHandler = nullptr;
    void* found = nullptr;
    // queryInterface already added a reference, so false makes the IPtr adopt it instead of adding
    // a second that would leak.
    if (handler != nullptr && handler->queryInterface(IComponentHandler2_iid, &found) == kResultOk && found != nullptr)
        dirtyHandler = IPtr<IComponentHandler2>(static_cast<IComponentHandler2*>(found), false);
}

bool StateReceiver::apply(const std::string& key, const std::string& value)
{
    // Held to the end of the function, so terminate on another thread cannot destroy the plug-in
    // while keys still refers into it.
    const PluginCall plugin(*instance);
    if (!plugin)
        return false;
    const std::vector<std::string>& keys = plugin->getStateKeys();
    KIT_CHECK_RETURN(std::find(keys.begin(), keys.end(), key) != keys.end(), false);

    // Read before setState: afterwards the old value is gone. With "a" stored, receiving "b" marks
    // the project changed, receiving "a" again does not.
    const String current = plugin->getState(key.c_str());
    const bool changed = value != std::string(current.buffer(), current.length());
    plugin->setState(key.c_str(), value.c_str());
    if (changed && dirtyHandler)
        dirtyHandler->setDirty(true);
    return true;
}

tresult PLUGIN_API StateReceiver::queryInterface(const TUID iid, void** obj)
{
    KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
    *obj = nullptr;
    KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);
    if (sameId(iid, FUnknown_iid) || sameId(iid, IConnectionPoint_iid)) {
        addRef();
        *obj = static_cast<IConnectionPoint*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

tresult PLUGIN_API StateReceiver::connect(IConnectionPoint* other)
{
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API StateReceiver::disconnect(IConnectionPoint*)
{
    return kResultOk;
}

tresult PLUGIN_API StateReceiver::notify(IMessage* message)
{
    KIT_CHECK_RETURN(message != nullptr, kInvalidArgument);
    const char* id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, kStateSetMessage) != 0)
        return kResultFalse;
    IAttributeList* attributes = message->getAttributes();
    std::string key, value;
    KIT_CHECK_RETURN(attributes != nullptr, kInvalidArgument);
    KIT_CHECK_RETURN(binaryAttribute(attributes, kStateSetKey, key), kInvalidArgument);
    KIT_CHECK_RETURN(binaryAttribute(attributes, kStateSetValue, value), kInvalidArgument);
    // On anything but kResultOk the view calls apply itself, so a refused key is tried twice.
    return apply(key, value) ? kResultOk : kResultFalse;
}

}  // namespace DISTRHO
