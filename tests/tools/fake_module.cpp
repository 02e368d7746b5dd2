// A VST3 module that is not LZ3Input, for lz3-check's error paths: built once whose entry
// point refuses (FAKE_MODULE_REFUSES), and once whose factory offers no class at all.
#include "pluginterfaces/base/ipluginbase.h"

#include <cstring>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace Steinberg;

#if defined(FAKE_MODULE_REFUSES)
constexpr bool kEntered = false;
#else
constexpr bool kEntered = true;
#endif

// A factory that lives for the whole process and makes nothing.
class EmptyFactory : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (std::memcmp(iid, FUnknown_iid, sizeof(TUID)) == 0 || std::memcmp(iid, IPluginFactory_iid, sizeof(TUID)) == 0)
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo("Nobody", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 0; }
    tresult PLUGIN_API getClassInfo(int32, PClassInfo*) override { return kInvalidArgument; }
    tresult PLUGIN_API createInstance(FIDString, FIDString, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
};

EmptyFactory factory;

} // namespace

#if defined(_WIN32)
FAKE_EXPORT bool PLUGIN_API InitDll() { return kEntered; }
FAKE_EXPORT bool PLUGIN_API ExitDll() { return true; }
#else
FAKE_EXPORT bool ModuleEntry(void*) { return kEntered; }
FAKE_EXPORT bool ModuleExit() { return true; }
#endif
FAKE_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() { return &factory; }
