/*
 * Drives a DLL through LoadLibraryW, GetProcAddress and FreeLibrary, with paths converted from
 * UTF-8 to wide strings first. The entry points take no handle and use the PLUGIN_API calling
 * convention. Lookups need a loaded module and answer null without one.
 */
#include "module.h"

#include <windows.h>

namespace lz3host {

using EntryFunc = bool (PLUGIN_API*)();
using FactoryFunc = Steinberg::IPluginFactory* (PLUGIN_API*)();

static std::wstring widen(const std::string& text)
{
    // UTF-16 never needs more units than UTF-8 has bytes, so this size plus the terminator is
    // enough.
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    // The length of -1 makes the result count the terminator: "abc" gives 4 and is cut to 3. A
    // failed conversion gives 0 and an empty string.
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

bool Module::load(const std::string& path, std::string& error)
{
    handle = LoadLibraryW(widen(path).c_str());
    if (handle == nullptr)
        error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return handle != nullptr;
}

bool Module::enter()
{
    auto entry = reinterpret_cast<EntryFunc>(symbol("InitDll"));
    return entry != nullptr && entry();
}

bool Module::exit()
{
    auto leave = reinterpret_cast<EntryFunc>(symbol("ExitDll"));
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
        FreeLibrary(static_cast<HMODULE>(handle));
    // A null handle makes the destructor's later unload do nothing.
    handle = nullptr;
}

void* Module::symbol(const char* name)
{
    return handle != nullptr
        ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name))
        : nullptr;
}

// Under Wine a Unix path is reached through drive Z:, which maps the root directory.
std::string Module::modulePath(const std::string& path)
{
    std::string native = path;
    // The drive goes in front before the slashes are turned, so "/home/a" becomes "Z:\home\a".
    if (!native.empty() && native[0] == '/')
        native = "Z:" + native;
    for (char& c : native)
        if (c == '/')
            c = '\\';
    const std::string suffix = ".vst3";
    const size_t slash = native.find_last_of('\\');
    const std::string name = native.substr(slash + 1);
    const DWORD attributes = GetFileAttributesW(widen(native).c_str());
    // The invalid value has every bit set, so it must be ruled out before the directory bit is
    // tested.
    const bool bundle = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The inner file keeps the suffix: "Foo.vst3" leads to
    // "Foo.vst3\Contents\x86_64-win\Foo.vst3". A plain file is returned as it is.
    if (bundle && name.size() > suffix.size())
        return native + "\\Contents\\x86_64-win\\" + name;
    return native;
}

} // namespace lz3host
