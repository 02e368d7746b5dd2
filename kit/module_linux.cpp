// The module's entry points on Linux.

#include <dlfcn.h>
#include <unistd.h>

#include "module.hpp"
#include "vst3_common.hpp"

namespace DISTRHO {

const char* const kPathSeparators = "/";

std::string moduleFilePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFilePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            return {};
        path = std::string(cwd) + "/" + path;
    }
    return path;
}

// The loader's own name for the module, so that RTLD_NOLOAD finds it whatever the
// working directory is now.
void* holdModule() noexcept
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&holdModule), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void releaseModule(void* held) noexcept
{
    if (held != nullptr)
        dlclose(held);
}

}  // namespace DISTRHO

KIT_EXPORT bool ModuleEntry(void*)
{
    return DISTRHO::initModule();
}

KIT_EXPORT bool ModuleExit()
{
    return DISTRHO::exitModule();
}
