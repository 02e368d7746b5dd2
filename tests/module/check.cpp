/*
 * A small test harness: checks note their failures as text and let the case carry on, and the
 * runner gives each case a fresh Check, prints its verdict and reasons, and counts the failed
 * cases. The helpers at the end turn result codes and raw bytes into readable text for those
 * messages.
 */
#include "check.h"

#include <cstring>

using namespace Steinberg;

namespace lz3host {

bool Check::expect(bool ok, const std::string& what)
{
    if (!ok)
        failures.push_back(what);
    // Returns the condition so that a case can skip steps that depend on it.
    return ok;
}

bool Check::expectResult(tresult got, tresult want, const std::string& call)
{
    return expect(got == want, call + " answered " + resultName(got) + ", expected " + resultName(want));
}

bool Check::expectEqual(const std::string& got, const std::string& want, const std::string& what)
{
    // Both strings are escaped, so that a NUL or other control byte shows up in the message.
    return expect(got == want, what + " is \"" + printable(got) + "\", expected \"" + printable(want) + "\"");
}

bool Check::expectEqual(long long got, long long want, const std::string& what)
{
    return expect(got == want, what + " is " + std::to_string(got) + ", expected " + std::to_string(want));
}

bool Check::expectBytes(const void* got, const void* want, size_t size, const std::string& what)
{
    // The message is built before expect is called, even when the bytes match, so both buffers
    // must be readable for `size` bytes.
    return expect(std::memcmp(got, want, size) == 0,
                  what + " is " + hexBytes(got, size) + ", expected " + hexBytes(want, size));
}

// Adds up over all groups. It is a plain int, so groups must not run in parallel.
static int totalRun = 0;

int checksRun()
{
    return totalRun;
}

int runGroup(const char* group, const CheckCase* cases, size_t count)
{
    int failed = 0;
    totalRun += static_cast<int>(count);
    for (size_t i = 0; i < count; ++i)
    {
        Check check;
        cases[i].run(check);
        std::printf("%s %s/%s\n", check.failed() ? "FAIL" : "PASS", group, cases[i].name);
        for (const std::string& reason : check.reasons())
            std::printf("    %s\n", reason.c_str());
        // Flushed after each case, so that a crash in the next one does not lose these lines.
        std::fflush(stdout);
        // A case counts once however many of its checks failed.
        failed += check.failed() ? 1 : 0;
    }
    return failed;
}

std::string resultName(tresult result)
{
    struct Name { tresult code; const char* text; };
    static const Name names[] = {
        {kResultOk, "kResultOk"},
        {kResultFalse, "kResultFalse"},
        {kNoInterface, "kNoInterface"},
        {kInvalidArgument, "kInvalidArgument"},
        {kNotImplemented, "kNotImplemented"},
        {kInternalError, "kInternalError"},
        {kNotInitialized, "kNotInitialized"},
        {kOutOfMemory, "kOutOfMemory"},
    };
    for (const Name& n : names)
        if (n.code == result)
            return n.text;
    // A code outside the table is shown as eight hex digits, so 0x1234 reads 0x00001234.
    return format("0x%08X", static_cast<unsigned>(result));
}

std::string hexBytes(const void* data, size_t size)
{
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        text += format(i == 0 ? "%02X" : " %02X", bytes[i]);
    return text;
}

std::string printable(const std::string& bytes)
{
    std::string text;
    // The loop variable is unsigned so that bytes from 0x80 up do not turn negative. The backslash
    // is escaped as well, as \x5C, which keeps a literal one apart from the start of an escape.
    for (unsigned char c : bytes)
        text += (c >= 0x20 && c < 0x7F && c != '\\') ? std::string(1, static_cast<char>(c)) : format("\\x%02X", c);
    return text;
}

} // namespace lz3host
