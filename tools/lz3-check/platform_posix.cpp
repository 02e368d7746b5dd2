#include "platform.h"

#include "rtkit_client.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lz3check {

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    return parentFolder(std::string(path, size_t(n)));
}

std::vector<std::string> standardBundleFolders()
{
    std::vector<std::string> folders;
    if (const char* home = std::getenv("HOME"))
        folders.push_back(joinPath(home, ".vst3"));
    folders.push_back("/usr/lib/vst3");
    folders.push_back("/usr/local/lib/vst3");
    return folders;
}

std::string parentFolder(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::FILE* openForWriting(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}

std::FILE* openForReading(const std::string& path)
{
    return std::fopen(path.c_str(), "rb");
}

void prepareStandardOutput() {}

bool isTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

int64_t monotonicNanos()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int impulseLogClock()
{
    return 0;
}

// Real-time, as a host's audio thread runs: directly where the user may, else through
// rtkit as a desktop grants it to an ordinary user (before the first block, so its wait
// on the system bus costs no audio); without either it runs as it is.
void prepareAudioThread()
{
    pthread_setname_np(pthread_self(), "lz3-check audio");
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        DISTRHO::requestRealtimeFromRtkit(pthread_self(), param.sched_priority);
}

void finishAudioThread() {}

} // namespace lz3check
