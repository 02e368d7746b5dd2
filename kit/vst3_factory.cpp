/*
 * Answers the host's first questions: who made the plug-in, which classes the module holds, and a
 * new component on request. GetPluginFactory hands out a Factory, from which the host reads class
 * records in one of three layouts and then passes a class identifier to createInstance. Names,
 * maker and version come from moduleIdentity; while that gives null, the calls that need it answer
 * kNotInitialized. A context given to setHostContext reaches the components made after it.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "diagnostics.hpp"
#include "module.hpp"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "ref_counted.hpp"
#include "vst3_common.hpp"
#include "vst3_instance.hpp"

namespace DISTRHO {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char kSdkVersion[] = "VST 3.7.4";

// The version as major.minor.micro, made at first use and kept for the module's life.
const char* versionText(uint32_t version)
{
    // The static is set by the first call and later calls ignore their argument, which works
    // because callers here all pass the module identity's version. C++ makes the initialisation
    // thread-safe. A version of 0x010203 gives "1.2.3".
    static const std::string text = [version] {
        // The longest text, "255.255.255", takes 12 bytes with its NUL.
        char buffer[40];
        std::snprintf(buffer, sizeof(buffer), "%d.%d.%d", static_cast<int>((version >> 16) & 0xFF),
                      static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
        return std::string(buffer);
    }();
    return text.c_str();
}

// Index 0 is the plug-in class, the only one counted; 1 and 2 answer with the controller
// class for hosts that ask beyond the count.
bool isClassIndex(int32 index)
{
    return index >= 0 && index <= 2;
}

void describeClass(int32 index, TUID cid, char8* category, size_t categorySize)
{
    // The identifiers are read at each call, not cached, because their unique word is filled in
    // only at module initialisation.
    std::memcpy(cid, index == 0 ? pluginClassId : controllerClassId, sizeof(TUID));
    copyText(category, index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass, categorySize);
}

// Taking the array by reference keeps its length in the type; a plain pointer does not compile
// here, where sizeof would quietly give the pointer's size.
template <size_t N>
constexpr size_t fieldSize(const char8 (&)[N])
{
    return N;
}

// Counts UTF-16 units, as copyText16 expects; sizeof would give twice as many and let it write
// past the field.
template <size_t N>
constexpr size_t fieldSize(const char16 (&)[N])
{
    return N;
}

class Factory final : public RefCounted<IPluginFactory3> {
public:
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // FUnknown

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        KIT_CHECK_RETURN(iid != nullptr, kInvalidArgument);

        if (sameId(iid, FUnknown_iid) || sameId(iid, IPluginFactory_iid) || sameId(iid, IPluginFactory2_iid) ||
            sameId(iid, IPluginFactory3_iid)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    // IPluginFactory

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        KIT_CHECK_RETURN(info != nullptr, kInvalidArgument);
        const PluginIdentity* const identity = moduleIdentity();
        KIT_CHECK_RETURN(identity != nullptr, kNotInitialized);

        *info = PFactoryInfo();
        copyText(info->vendor, identity->maker.c_str(), fieldSize(info->vendor));
        copyText(info->url, identity->homePage.c_str(), fieldSize(info->url));
        copyText(info->email, "", fieldSize(info->email));
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        KIT_CHECK_RETURN(info != nullptr, kInvalidArgument);
        const PluginIdentity* const identity = moduleIdentity();
        KIT_CHECK_RETURN(identity != nullptr, kNotInitialized);

        *info = PClassInfo();
        // Checked after the reset, so a refused index leaves a blank record rather than the
        // caller's old contents.
        KIT_CHECK_VALUE_RETURN(isClassIndex(index), index, kInvalidArgument);
        describeClass(index, info->cid, info->category, fieldSize(info->category));
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->name, identity->name.c_str(), fieldSize(info->name));
        return kResultOk;
    }

    // Only the plug-in class, asked for as IComponent or FUnknown, makes an object; the
    // controller is reached through the component.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        KIT_CHECK_RETURN(obj != nullptr, kInvalidArgument);
        *obj = nullptr;
        // sameId reads 16 bytes from each pointer, so null has to be turned away first.
        if (cid == nullptr || iid == nullptr)
            return kNoInterface;
        KIT_CHECK_RETURN(moduleIdentity() != nullptr, kNotInitialized);
        // Both strings are raw 16-byte identifiers, not text, and may contain zero bytes. The
        // controller's identifier is refused here too, though class indexes 1 and 2 report it.
        if (!sameId(cid, pluginClassId) || !(sameId(iid, IComponent_iid) || sameId(iid, FUnknown_iid)))
            return kNoInterface;

        // createComponent allocates the component and its shared instance, and either step can
        // throw.
        try {
            *obj = createComponent(hostContext);
        } catch (const std::exception& e) {
            kitError("component not made: %s", e.what());
            return kOutOfMemory;
        }
        return kResultOk;
    }

    // IPluginFactory2

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        KIT_CHECK_RETURN(info != nullptr, kInvalidArgument);
        const PluginIdentity* const identity = moduleIdentity();
        KIT_CHECK_RETURN(identity != nullptr, kNotInitialized);

        *info = PClassInfo2();
        KIT_CHECK_VALUE_RETURN(isClassIndex(index), index, kInvalidArgument);
        describeClass(index, info->cid, info->category, fieldSize(info->category));
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->name, identity->name.c_str(), fieldSize(info->name));
        info->classFlags = 0;
        copyText(info->subCategories, DISTRHO_PLUGIN_VST3_CATEGORIES, fieldSize(info->subCategories));
        copyText(info->vendor, identity->maker.c_str(), fieldSize(info->vendor));
        copyText(info->version, versionText(identity->version), fieldSize(info->version));
        copyText(info->sdkVersion, kSdkVersion, fieldSize(info->sdkVersion));
        return kResultOk;
    }

    // IPluginFactory3

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        KIT_CHECK_RETURN(info != nullptr, kInvalidArgument);
        const PluginIdentity* const identity = moduleIdentity();
        KIT_CHECK_RETURN(identity != nullptr, kNotInitialized);

        *info = PClassInfoW();
        // Same record as getClassInfo2, but name, vendor, version and SDK version are widened;
        // category and subCategories stay 8-bit.
        KIT_CHECK_VALUE_RETURN(isClassIndex(index), index, kInvalidArgument);
        describeClass(index, info->cid, info->category, fieldSize(info->category));
        info->cardinality = PClassInfo::kManyInstances;
        copyText16(info->name, identity->name.c_str(), fieldSize(info->name));
        info->classFlags = 0;
        copyText(info->subCategories, DISTRHO_PLUGIN_VST3_CATEGORIES, fieldSize(info->subCategories));
        copyText16(info->vendor, identity->maker.c_str(), fieldSize(info->vendor));
        copyText16(info->version, versionText(identity->version), fieldSize(info->version));
        copyText16(info->sdkVersion, kSdkVersion, fieldSize(info->sdkVersion));
        return kResultOk;
    }

    // New components look in it for the host's application object.
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        // IPtr takes a reference to the new context and releases the one it held; null just clears
        // it.
        hostContext = context;
        return kResultOk;
    }

private:
    ~Factory() = default;

    // Null until the host sets a context, so createComponent may be given null.
    IPtr<FUnknown> hostContext;
};

}  // namespace

}  // namespace DISTRHO

// A new factory object at every call, owned by the caller.
KIT_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Works before module initialisation too, since the object looks up the identity at each call,
    // not when it is made.
    return new DISTRHO::Factory();
}
