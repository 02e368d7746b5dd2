#pragma once

// libpulse as the Linux profile loads it for itself (dlopen, as miniaudio does), to reach
// the server before miniaudio does and to stand in for some of the entry points that
// miniaudio's context holds. Its objects stay opaque here.

#include <dlfcn.h>
#include <poll.h>

namespace DISTRHO {

// Entry points.
using MainloopNew = void* (*)();
using MainloopFree = void (*)(void* mainloop);
using MainloopGetApi = void* (*)(void* mainloop);
using MainloopIterate = int (*)(void* mainloop, int block, int* retval);
using MainloopQuit = void (*)(void* mainloop, int retval);
using PollFunction = int (*)(pollfd* fds, unsigned long count, int timeout, void* userdata);
using MainloopSetPollFunction = void (*)(void* mainloop, PollFunction poll, void* userdata);
using ContextNew = void* (*)(void* api, const char* name);
using ContextConnect = int (*)(void* context, const char* server, int flags, const void* spawnApi);
using ContextGetState = int (*)(void* context);
using ContextDisconnect = void (*)(void* context);
using ContextUnref = void (*)(void* context);
using StreamGetState = int (*)(void* stream);
using StreamNotify = void (*)(void* stream, void* userdata);
using StreamSetStateCallback = void (*)(void* stream, StreamNotify callback, void* userdata);

// Values of pa_context_flags_t, pa_context_state_t and pa_stream_state_t.
constexpr int kContextNoAutospawn = 1;
constexpr int kContextReady = 4;
constexpr int kContextFailed = 5;
constexpr int kContextTerminated = 6;
constexpr int kStreamReady = 2;
constexpr int kStreamFailed = 3;
constexpr int kStreamTerminated = 4;

// The library and the entry points the profile uses. Without it there is no audio
// system to talk to.
struct PulseLibrary {
    void* handle = nullptr;
    MainloopNew mainloopNew = nullptr;
    MainloopFree mainloopFree = nullptr;
    MainloopGetApi mainloopGetApi = nullptr;
    MainloopIterate mainloopIterate = nullptr;
    MainloopSetPollFunction setPollFunction = nullptr;
    ContextNew contextNew = nullptr;
    ContextConnect contextConnect = nullptr;
    ContextGetState contextGetState = nullptr;
    ContextDisconnect contextDisconnect = nullptr;
    ContextUnref contextUnref = nullptr;
    StreamSetStateCallback setStateCallback = nullptr;

    bool load()
    {
        handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        const bool found = find(mainloopNew, "pa_mainloop_new") && find(mainloopFree, "pa_mainloop_free") &&
                           find(mainloopGetApi, "pa_mainloop_get_api") &&
                           find(mainloopIterate, "pa_mainloop_iterate") &&
                           find(setPollFunction, "pa_mainloop_set_poll_func") &&
                           find(contextNew, "pa_context_new") && find(contextConnect, "pa_context_connect") &&
                           find(contextGetState, "pa_context_get_state") &&
                           find(contextDisconnect, "pa_context_disconnect") &&
                           find(contextUnref, "pa_context_unref") &&
                           find(setStateCallback, "pa_stream_set_state_callback");
        if (!found)
            unload();
        return found;
    }

    void unload()
    {
        if (handle != nullptr)
            dlclose(handle);
        handle = nullptr;
    }

    template <typename Function>
    bool find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }
};

}  // namespace DISTRHO
