// The module's entry points on Windows.

#include <windows.h>

#include <vector>

#include "module.hpp"
#include "vst3_common.hpp"

namespace {

// Null until DllMain sees the process attach; while it is null, moduleFilePath finds the module
// from the address of its own code.
HINSTANCE moduleHandle = nullptr;

}  // namespace

namespace DISTRHO {

const char* const kPathSeparators = "\\/";

std::string moduleFilePath()
{
    HMODULE handle = moduleHandle;
    if (handle == nullptr &&
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleFilePath), &handle))
        return {};

    // Room for long paths, so that a deep install location is not cut short.
    std::vector<wchar_t> wide(32768);
    const DWORD length = GetModuleFileNameW(handle, wide.data(), static_cast<DWORD>(wide.size()));
    // A path that does not fit makes GetModuleFileNameW return the buffer size, so a length of
    // 32768 means a cut path and is refused.
    if (length == 0 || length >= wide.size())
        return {};

    // The length is passed without the closing null, so the string holds exactly the path's UTF-8
    // bytes and no trailing NUL.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string path(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), &path[0], bytes, nullptr, nullptr);
    return path;
}

void* holdModule() noexcept
{
    HMODULE handle = nullptr;
    // Without the UNCHANGED_REFCOUNT flag this lookup adds a reference, which releaseModule gives
    // back through FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&holdModule), &handle))
        return nullptr;
    return handle;
}

void releaseModule(void* held) noexcept
{
    if (held != nullptr)
        FreeLibrary(static_cast<HMODULE>(held));
}

}  // namespace DISTRHO

KIT_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // Windows calls this under the loader lock, so it just records the handle; initModule waits
    // for InitDll.
    if (reason == DLL_PROCESS_ATTACH)
        moduleHandle = instance;
    return TRUE;
}

KIT_EXPORT bool InitDll()
{
    return DISTRHO::initModule();
}

KIT_EXPORT bool ExitDll()
{
    return DISTRHO::exitModule();
}
