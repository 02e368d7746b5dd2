// The Windows version resources of the module and of lz3-check.exe, as Windows shows
// them in a file's properties: the product, the company and the version, the same as
// the module's factory answers, and each file's own name and kind.
#include "groups.h"
#include "host.h"

#include <windows.h>

#include <vector>

namespace lz3host {
namespace {

// Set by runVersionInfoChecks before the group runs, because a check receives only the Check. The
// cases in versionInfo refer to these strings and don't copy them.
std::string moduleFile, toolFile;

std::wstring widen(const std::string& text)
{
    // UTF-16 needs no more units than UTF-8 has bytes, so the text's size plus one for the NUL is
    // enough.
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], int(wide.size()));
    // With -1 as the length, the count returned includes the NUL: "abc" gives 4 and is cut to 3. A
    // failed conversion gives 0 and so an empty path.
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    // Each unit outside ASCII becomes '?', and a null pointer gives an empty text.
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The pointers that VerQueryValueW returns lead into `data`, so they hold only while this object
// lives and read isn't called again. Call read first and go on only if it succeeded.
struct VersionInfo
{
    std::vector<char> data;

    bool read(const std::string& file)
    {
        const std::wstring path = widen(file);
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        data.assign(size, 0);
        // A size of 0 means there is no version resource, and the second call is then skipped.
        return size > 0 && GetFileVersionInfoW(path.c_str(), 0, size, data.data());
    }

    const VS_FIXEDFILEINFO* fixed()
    {
        void* value = nullptr;
        UINT length = 0;
        // The single backslash asks for the root block; a block shorter than the structure is
        // treated as missing.
        return VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)
            ? static_cast<const VS_FIXEDFILEINFO*>(value)
            : nullptr;
    }

    // A text of the U.S. English, Unicode block; "(none)" when there is none.
    std::string text(const char* name)
    {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + widen(name);
        return VerQueryValueW(data.data(), key.c_str(), &value, &length) && length > 0
            ? narrow(static_cast<const wchar_t*>(value))
            : "(none)";
    }
};

void versionInfo(Check& c)
{
    auto* f2 = query<IPluginFactory2>(factory());
    PClassInfo2 info;
    if (!c.expect(f2 != nullptr, "the factory offers no IPluginFactory2") ||
        !c.expectResult(f2->getClassInfo2(0, &info), kResultOk, "getClassInfo2"))
        return;
    f2->release();
    const std::string name = info.name, vendor = info.vendor, version = info.version;
    int major = 0, minor = 0, patch = 0;
    c.expect(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch) == 3, "the factory's version " + version);

    struct FileCase { const std::string& path; const char* fileName; DWORD type; };
    for (const FileCase& k : {FileCase{moduleFile, "LZ3Input.vst3", DWORD(VFT_DLL)},
                              FileCase{toolFile, "lz3-check.exe", DWORD(VFT_APP)}})
    {
        const std::string at = std::string(k.fileName) + ": ";
        VersionInfo resource;
        // A file without the resource is reported once and its other checks are skipped, while the
        // next file is still examined.
        if (!c.expect(resource.read(k.path), at + "no version resource in " + k.path))
            continue;
        const VS_FIXEDFILEINFO* fixed = resource.fixed();
        if (c.expect(fixed != nullptr, at + "no fixed file information"))
        {
            // Two 16-bit parts share each DWORD, and the fourth part must be 0. Version 1.2.3
            // gives 10002 and 30000 in hex.
            const DWORD high = DWORD(major << 16 | minor), low = DWORD(patch << 16);
            c.expectEqual(format("%lx.%lx", fixed->dwFileVersionMS, fixed->dwFileVersionLS), format("%lx.%lx", high, low),
                          at + "file version");
            c.expectEqual(format("%lx.%lx", fixed->dwProductVersionMS, fixed->dwProductVersionLS),
                          format("%lx.%lx", high, low), at + "product version");
            c.expectEqual(fixed->dwFileType, k.type, at + "file type");
        }
        c.expectEqual(resource.text("ProductName"), name, at + "ProductName");
        c.expectEqual(resource.text("CompanyName"), vendor, at + "CompanyName");
        c.expectEqual(resource.text("ProductVersion"), version, at + "ProductVersion");
        c.expectEqual(resource.text("FileVersion"), version, at + "FileVersion");
        c.expectEqual(resource.text("OriginalFilename"), k.fileName, at + "OriginalFilename");
        // The wording is free, but it must be longer than 10 characters, which also rejects the 6
        // of "(none)".
        c.expect(resource.text("FileDescription").size() > 10, at + "FileDescription: " + resource.text("FileDescription"));
    }
}

const CheckCase kVersionInfoChecks[] = {
    {"version resources", versionInfo},
};

} // namespace

int runVersionInfoChecks(const std::string& modulePath, const std::string& toolPath)
{
    moduleFile = modulePath;
    toolFile = Module::modulePath(toolPath);
    return runGroup("versioninfo", kVersionInfoChecks);
}

} // namespace lz3host
