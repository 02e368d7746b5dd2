// rtkit's client side, on libdbus loaded at run time so that a system without it still
// loads the plug-in. Only the few entry points and the documented type codes are
// declared here; libdbus's objects stay opaque.
#include "rtkit_client.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DISTRHO {

namespace {

// D-Bus type codes and DBUS_BUS_SYSTEM.
constexpr int kTypeInvalid = 0;
constexpr int kTypeInt32 = 'i';
constexpr int kTypeUint32 = 'u';
constexpr int kTypeInt64 = 'x';
constexpr int kTypeUint64 = 't';
constexpr int kTypeString = 's';
constexpr int kTypeVariant = 'v';
constexpr int kBusSystem = 1;

// rtkit's bus name, which is also the name of its interface.
constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";

// Holds libdbus's DBusMessageIter (72 bytes on 64-bit targets) with room to spare.
struct MessageIter {
    void* space[16];
};

using BusGetPrivate = void* (*)(int type, void* error);
using ConnectionSetExitOnDisconnect = void (*)(void* connection, uint32_t exitOnDisconnect);
using ConnectionClose = void (*)(void* connection);
using ConnectionUnref = void (*)(void* connection);
using MessageNewMethodCall = void* (*)(const char* destination, const char* path, const char* interface,
                                       const char* method);
using MessageAppendArgs = uint32_t (*)(void* message, int firstType, ...);
using SendWithReplyAndBlock = void* (*)(void* connection, void* message, int timeoutMs, void* error);
using MessageUnref = void (*)(void* message);
using MessageIterInit = uint32_t (*)(void* message, MessageIter* iter);
using MessageIterGetArgType = int (*)(MessageIter* iter);
using MessageIterRecurse = void (*)(MessageIter* iter, MessageIter* sub);
using MessageIterGetBasic = void (*)(MessageIter* iter, void* value);

// Every call passes no DBusError: nothing is reported, a failure is only a null or a
// false answer.
struct DBusLibrary {
    void* handle = nullptr;
    BusGetPrivate busGetPrivate = nullptr;
    ConnectionSetExitOnDisconnect setExitOnDisconnect = nullptr;
    ConnectionClose connectionClose = nullptr;
    ConnectionUnref connectionUnref = nullptr;
    MessageNewMethodCall newMethodCall = nullptr;
    MessageAppendArgs appendArgs = nullptr;
    SendWithReplyAndBlock sendWithReplyAndBlock = nullptr;
    MessageUnref messageUnref = nullptr;
    MessageIterInit iterInit = nullptr;
    MessageIterGetArgType iterGetArgType = nullptr;
    MessageIterRecurse iterRecurse = nullptr;
    MessageIterGetBasic iterGetBasic = nullptr;

    bool load()
    {
        handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        const bool found = find(busGetPrivate, "dbus_bus_get_private") &&
                           find(setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect") &&
                           find(connectionClose, "dbus_connection_close") &&
                           find(connectionUnref, "dbus_connection_unref") &&
                           find(newMethodCall, "dbus_message_new_method_call") &&
                           find(appendArgs, "dbus_message_append_args") &&
                           find(sendWithReplyAndBlock, "dbus_connection_send_with_reply_and_block") &&
                           find(messageUnref, "dbus_message_unref") &&
                           find(iterInit, "dbus_message_iter_init") &&
                           find(iterGetArgType, "dbus_message_iter_get_arg_type") &&
                           find(iterRecurse, "dbus_message_iter_recurse") &&
                           find(iterGetBasic, "dbus_message_iter_get_basic");
        if (!found) {
            dlclose(handle);
            handle = nullptr;
        }
        return found;
    }

    template <typename Function>
    bool find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }
};

// Loaded once and kept for the life of the process: libdbus holds global state (the
// bus addresses it has read) that only dbus_shutdown frees, which a plug-in must not
// call in a host that may use libdbus itself.
const DBusLibrary* dbusLibrary()
{
    static const DBusLibrary library = [] {
        DBusLibrary l;
        l.load();
        return l;
    }();
    return library.handle != nullptr ? &library : nullptr;
}

// A private connection to the system bus, closed again with the object: a host's
// shared connection is never touched. libdbus makes a bus connection end the process
// when the bus goes away; this one must not.
class SystemBus {
public:
    explicit SystemBus(const DBusLibrary& dbus) : dbus_(dbus), connection_(dbus.busGetPrivate(kBusSystem, nullptr))
    {
        if (connection_ != nullptr)
            dbus_.setExitOnDisconnect(connection_, 0);
    }
    ~SystemBus()
    {
        if (connection_ != nullptr) {
            dbus_.connectionClose(connection_);
            dbus_.connectionUnref(connection_);
        }
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Sends `call` (consumed) and waits for the reply; null for an error reply, a
    // timeout, or a call that could not be made. The caller unrefs the reply.
    void* request(void* call) const
    {
        void* const reply = dbus_.sendWithReplyAndBlock(connection_, call, kRtkitReplyTimeoutMs, nullptr);
        dbus_.messageUnref(call);
        return reply;
    }

private:
    const DBusLibrary& dbus_;
    void* const connection_;
};

template <typename Integer>
long long basicValue(const DBusLibrary& dbus, MessageIter& iter)
{
    Integer value = 0;
    dbus.iterGetBasic(&iter, &value);
    return value;
}

// One of rtkit's integer properties (MaxRealtimePriority is an int32, RTTimeUSecMax an
// int64), read through org.freedesktop.DBus.Properties.Get.
bool readRtkitProperty(const DBusLibrary& dbus, const SystemBus& bus, const char* property, long long& value)
{
    void* const call = dbus.newMethodCall(kRtkitName, kRtkitPath, "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr)
        return false;
    const char* interface = kRtkitName;
    if (!dbus.appendArgs(call, kTypeString, &interface, kTypeString, &property, kTypeInvalid)) {
        dbus.messageUnref(call);
        return false;
    }
    void* const reply = bus.request(call);
    if (reply == nullptr)
        return false;
    bool found = false;
    MessageIter top;
    MessageIter variant;
    if (dbus.iterInit(reply, &top) && dbus.iterGetArgType(&top) == kTypeVariant) {
        dbus.iterRecurse(&top, &variant);
        const int type = dbus.iterGetArgType(&variant);
        found = type == kTypeInt32 || type == kTypeInt64;
        if (found)
            value = type == kTypeInt32 ? basicValue<int32_t>(dbus, variant) : basicValue<int64_t>(dbus, variant);
    }
    dbus.messageUnref(reply);
    return found;
}

// rtkit serves only a process that limits the CPU time its real-time threads may take
// without blocking to at most rtkit's own limit; both the soft and the hard limit are
// lowered to it. The limit holds for the whole process and an unprivileged process
// cannot raise it again; a desktop's audio clients lower it the same way. A lower limit
// is kept.
bool limitRealtimeCpuTime(long long mostMicroseconds)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    const rlim_t most = static_cast<rlim_t>(mostMicroseconds);
    if (limit.rlim_max <= most)
        return true;
    limit.rlim_cur = std::min(limit.rlim_cur, most);
    limit.rlim_max = most;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// The name of thread `tid` of this process as /proc shows it, without the line end.
bool readThreadName(const char* tid, char (&name)[16])
{
    char path[sizeof "/proc/self/task//comm" + sizeof(dirent::d_name)];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", tid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0)
        return false;
    name[n] = '\0';
    name[std::strcspn(name, "\n")] = '\0';
    return true;
}

// rtkit names a thread by its kernel id, which glibc does not give for a pthread_t, and
// miniaudio hands out only the pthread_t. Having the thread report its own id would
// put a system call (or at least a store) on the capture callback. The thread's name is
// what both sides share: the caller gives the thread a name that no other thread of
// the process has, finds the one task under /proc/self/task whose comm reads that, and
// puts the old name back. 0 when the thread is not found exactly once.
pid_t findThreadId(pthread_t thread)
{
    static std::atomic<unsigned> serial{0};
    char oldName[16];
    if (pthread_getname_np(thread, oldName, sizeof oldName) != 0)
        return 0;
    char mark[16];
    std::snprintf(mark, sizeof mark, "lz3-rtkit-%05u", serial.fetch_add(1) % 100000u);
    if (pthread_setname_np(thread, mark) != 0)
        return 0;

    pid_t found = 0;
    int matches = 0;
    if (DIR* const tasks = opendir("/proc/self/task")) {
        while (const dirent* const entry = readdir(tasks)) {
            char name[16];
            if (entry->d_name[0] == '.' || !readThreadName(entry->d_name, name) || std::strcmp(name, mark) != 0)
                continue;
            found = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
            ++matches;
        }
        closedir(tasks);
    }
    pthread_setname_np(thread, oldName);
    return matches == 1 ? found : 0;
}

}  // namespace

bool requestRealtimeFromRtkit(pthread_t thread, int priority)
{
    const DBusLibrary* const dbus = dbusLibrary();
    if (dbus == nullptr)
        return false;
    const pid_t tid = findThreadId(thread);
    if (tid <= 0)
        return false;
    SystemBus bus(*dbus);
    long long most = 0;
    long long mostMicroseconds = 0;
    if (!bus.connected() || !readRtkitProperty(*dbus, bus, "MaxRealtimePriority", most) ||
        !readRtkitProperty(*dbus, bus, "RTTimeUSecMax", mostMicroseconds))
        return false;
    const long long granted = std::min<long long>(priority, most);
    if (granted < 1 || mostMicroseconds < 1 || !limitRealtimeCpuTime(mostMicroseconds))
        return false;

    void* const call = dbus->newMethodCall(kRtkitName, kRtkitPath, kRtkitName, "MakeThreadRealtime");
    if (call == nullptr)
        return false;
    const uint64_t threadId = static_cast<uint64_t>(tid);
    const uint32_t threadPriority = static_cast<uint32_t>(granted);
    if (!dbus->appendArgs(call, kTypeUint64, &threadId, kTypeUint32, &threadPriority, kTypeInvalid)) {
        dbus->messageUnref(call);
        return false;
    }
    void* const reply = bus.request(call);
    if (reply == nullptr)
        return false;
    dbus->messageUnref(reply);
    return true;
}

}  // namespace DISTRHO
