/*
 * Drives a shared object through dlopen, dlsym and dlclose. Each entry point is looked up by name
 * at the moment it is called, so load must succeed first; without a handle every lookup answers
 * null and the calls report failure.
 */
#include "module.h"

#include <dlfcn.h>

namespace lz3host {

using EntryFunc = bool (*)(void*);
using ExitFunc = bool (*)();
using FactoryFunc = Steinberg::IPluginFactory* (*)();

// Under AddressSanitizer the module stays mapped after dlclose, so that the leak
// report at exit can name its functions.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

bool Module::load(const std::string& path, std::string& error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the module's symbols from serving modules loaded afterwards.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
    if (handle == nullptr)
        error = dlerror();
    return handle != nullptr;
}

bool Module::enter()
{
    auto entry = reinterpret_cast<EntryFunc>(symbol("ModuleEntry"));
    // A missing ModuleEntry and one that answers false look the same to the caller.
    return entry != nullptr && entry(handle);
}

bool Module::exit()
{
    auto leave = reinterpret_cast<ExitFunc>(symbol("ModuleExit"));
    return leave != nullptr && leave();
}

Steinberg::IPluginFactory* Module::getFactory()
{
    auto get = reinterpret_cast<FactoryFunc>(symbol("GetPluginFactory"));
    return get != nullptr ? get() : nullptr;
}

void Module::unload()
{
    if (handle != nullptr)
        dlclose(handle);
    // Clearing the handle lets the destructor call unload again without closing twice.
    handle = nullptr;
}

void* Module::symbol(const char* name)
{
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

std::string Module::modulePath(const std::string& path)
{
    const std::string suffix = ".vst3";
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    {
        const size_t slash = path.find_last_of('/');
        // For "/a/Foo.vst3" the name is "Foo", giving "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
        // Without a slash, npos + 1 wraps to 0 and the name starts at the beginning.
        const std::string name = path.substr(slash + 1, path.size() - slash - 1 - suffix.size());
        return path + "/Contents/x86_64-linux/" + name + ".so";
    }
    return path;
}

} // namespace lz3host
