// The kit's diagnostic lines and where they go. The capture files have fixed names in
// /tmp, so each case runs in a child process with a /tmp of its own (a mount namespace
// inside a user namespace); the child checks and exits 0 when all is as expected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "diagnostics.hpp"

namespace DISTRHO {
namespace {

bool writeFile(const char* path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file);
}

std::string readFile(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Root needs only a mount namespace; anyone else gets one inside a user namespace,
// which a process with more than one thread (as under ThreadSanitizer) cannot make.
bool enterPrivateTmp()
{
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    const bool separate = geteuid() == 0
        ? unshare(CLONE_NEWNS) == 0
        : unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny") &&
              writeFile("/proc/self/uid_map", "0 " + uid + " 1") && writeFile("/proc/self/gid_map", "0 " + gid + " 1");
    return separate && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
}

bool privateTmpPossible()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(enterPrivateTmp() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char kChecks[] = "/tmp/dpf.stderr2.log";
const char kErrors[] = "/tmp/dpf.stderr.log";
const char kStderr[] = "/tmp/stderr.txt";

const char kCheckLine[] = "[dpf] assertion failure: \"frames > 0\" in file vst3_processor.cpp, line 42\n";
const char kValueLine[] = "[dpf] assertion failure: \"index >= 0\" in file vst3_component.cpp, line 7, value -3\n";
const char kErrorLine[] = "[dpf] state chunk refused: a token longer than 1048576 bytes\n";

struct Case {
    const char* name;
    const char* capture;     // DPF_CAPTURE_CONSOLE_OUTPUT, or null for unset
    bool checksFileBlocked;  // /tmp/dpf.stderr2.log cannot be opened
    std::string stderrText, checksText, errorsText;
};

// Writes the three lines as the kit would and compares where they went.
int checkCase(const Case& k)
{
    if (!enterPrivateTmp())
        return 2;
    if (k.capture != nullptr)
        setenv("DPF_CAPTURE_CONSOLE_OUTPUT", k.capture, 1);
    else
        unsetenv("DPF_CAPTURE_CONSOLE_OUTPUT");
    if (k.checksFileBlocked)
        mkdir(kChecks, 0700);
    else
        writeFile(kChecks, "earlier line\n");  // appended to, never replaced

    const int report = dup(STDERR_FILENO);
    const int captured = open(kStderr, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(captured, STDERR_FILENO);
    kitCheckFailed("frames > 0", "/src/kit/vst3_processor.cpp", 42);
    kitCheckFailedValue("index >= 0", "C:\\src\\kit\\vst3_component.cpp", 7, -3);
    kitError("state chunk refused: a token longer than %u bytes", 1048576u);
    dup2(report, STDERR_FILENO);

    int failures = 0;
    auto expect = [&](const char* what, const std::string& got, const std::string& want) {
        if (got != want) {
            std::fprintf(stderr, "%s: %s holds \"%s\", expected \"%s\"\n", k.name, what, got.c_str(), want.c_str());
            ++failures;
        }
    };
    expect("standard error", readFile(kStderr), k.stderrText);
    if (!k.checksFileBlocked)
        expect(kChecks, readFile(kChecks), k.checksText);
    expect(kErrors, readFile(kErrors), k.errorsText);
    return failures == 0 ? 0 : 1;
}

// In a process of its own that has not written a line yet (the kit chooses the
// streams at the first line), forked so that it has one thread whatever a sanitizer
// runs beside the test.
int runCase(const Case& k)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(checkCase(k));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 3;
    return WEXITSTATUS(status);
}

TEST(Diagnostics, LineFormatAndCaptureFiles)
{
    if (!privateTmpPossible())
        GTEST_SKIP() << "no user and mount namespaces for a private /tmp";
    const std::string checks = std::string(kCheckLine) + kValueLine;
    const Case cases[] = {
        {"not captured", nullptr, false, checks + kErrorLine, "earlier line\n", ""},
        {"captured", "1", false, "", "earlier line\n" + checks, kErrorLine},
        {"captured with an empty value", "", false, "", "earlier line\n" + checks, kErrorLine},
        {"checks file cannot be opened", "1", true, checks, "", kErrorLine},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& k : cases)
        EXPECT_EXIT(std::exit(runCase(k)), ::testing::ExitedWithCode(0), "") << k.name;
}

}  // namespace
}  // namespace DISTRHO
