/*
 * Does the platform work through the wide Windows calls, while callers see only UTF-8. Paths go
 * through native, which also takes Unix paths under Wine, then through widen on their way to the
 * system; narrow brings results back. The audio thread has to pair prepareAudioThread with
 * finishAudioThread, which takes back the timer setting.
 */
#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>
#include <shellapi.h>

namespace lz3check {

namespace {

// Asks for the length first, then converts. The size is passed explicitly, so n counts no
// terminator.
std::wstring widen(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), &wide[0], n);
    return wide;
}

std::string narrow(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminator: "abc" gives 4 and is cut back to 3 below.
    // So 1 is an empty text and 0 a failure.
    if (n <= 1)
        return std::string();
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(size_t(n - 1));
    return utf8;
}

std::string environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(name, value, DWORD(sizeof value / sizeof value[0]));
    // When the buffer is too small the call returns the size it needs and value is unusable, so
    // that counts as not set.
    return n > 0 && n < sizeof value / sizeof value[0] ? narrow(value) : std::string();
}

// Under Wine a Unix path is reached through drive Z:, which maps the root folder.
std::string native(const std::string& path)
{
    // "/tmp/a.wav" becomes "Z:\tmp\a.wav". A converted path passes through unchanged, so these
    // functions can be chained.
    std::string out = !path.empty() && path[0] == '/' ? "Z:" + path : path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

} // namespace

// Ignores argv, which is in the ANSI code page and can lose characters.
std::vector<std::string> programArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string programFolder()
{
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    return n > 0 ? parentFolder(narrow(path)) : ".";
}

std::vector<std::string> standardBundleFolders()
{
    std::vector<std::string> folders;
    const std::string local = environment(L"LOCALAPPDATA");
    if (!local.empty())
        folders.push_back(joinPath(local, "Programs\\Common\\VST3"));
    const std::string common = environment(L"CommonProgramFiles");
    if (!common.empty())
        folders.push_back(joinPath(common, "VST3"));
    return folders;
}

std::string parentFolder(const std::string& path)
{
    std::string trimmed = native(path);
    // Stops at three characters to keep the backslash of a root such as "C:\".
    while (trimmed.size() > 3 && trimmed.back() == '\\')
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('\\');
    if (slash == std::string::npos)
        return ".";
    // "C:\VST3" gives "C:\", not "C:", which would mean the current folder on that drive.
    return slash == 2 && trimmed[1] == ':' ? trimmed.substr(0, 3) : trimmed.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    const std::string base = native(folder);
    return !base.empty() && base.back() == '\\' ? base + name : base + "\\" + name;
}

bool pathExists(const std::string& path)
{
    return GetFileAttributesW(widen(native(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* openForWriting(const std::string& path)
{
    return _wfopen(widen(native(path)).c_str(), L"wb");
}

std::FILE* openForReading(const std::string& path)
{
    return _wfopen(widen(native(path)).c_str(), L"rb");
}

void prepareStandardOutput()
{
    // In text mode each "\n" would go out as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
}

bool isTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

int64_t monotonicNanos()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const int64_t seconds = count.QuadPart / frequency.QuadPart;
    const int64_t rest = count.QuadPart % frequency.QuadPart;
    // Split because count times 1000000000 overflows 64 bits: at 10 MHz after about 922 seconds.
    return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

// Wine's performance counter reads CLOCK_MONOTONIC_RAW.
int impulseLogClock()
{
    return 1;
}

void prepareAudioThread()
{
    // Named, so that tools (and Wine, which passes the name on) can find it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time, since older Windows versions lack the function and a direct import
    // would stop the program from loading.
    const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription != nullptr)
        setDescription(GetCurrentThread(), L"lz3-check audio");
    timeBeginPeriod(1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

void finishAudioThread()
{
    // Must name the same period as timeBeginPeriod.
    timeEndPeriod(1);
}

} // namespace lz3check
