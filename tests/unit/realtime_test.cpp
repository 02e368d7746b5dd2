// The audio paths allocate nothing and take no lock. This executable replaces the heap
// functions and operator new/delete and interposes pthread_mutex_lock, counting every
// call, and drives the writer and the reader through all their states between two
// readings of the counters. It cannot run under a sanitizer, which owns these functions.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <miniaudio.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <algorithm>
#include <new>
#include <vector>

#include "ring.h"

namespace {

std::atomic<long> gHeapCalls{0};  // malloc, calloc, realloc, free and the aligned forms
std::atomic<long> gNewCalls{0};   // every operator new and delete
std::atomic<long> gLockCalls{0};  // pthread_mutex_lock and pthread_mutex_trylock

struct Counts {
    long heap, news, locks;
    static Counts now() { return {gHeapCalls.load(), gNewCalls.load(), gLockCalls.load()}; }
    Counts operator-(const Counts& o) const { return {heap - o.heap, news - o.news, locks - o.locks}; }
};

template <typename F>
F realFunction(std::atomic<F>& cache, const char* name)
{
    F f = cache.load(std::memory_order_relaxed);
    if (f == nullptr) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_relaxed);
    }
    return f;
}

using LockFunction = int (*)(pthread_mutex_t*);
std::atomic<LockFunction> gRealLock{nullptr}, gRealTryLock{nullptr};

}  // namespace

// glibc lets a program replace its allocator; these forward to glibc's own.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    ++gHeapCalls;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    ++gHeapCalls;
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    ++gHeapCalls;
    return __libc_realloc(p, size);
}
void free(void* p)
{
    ++gHeapCalls;
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size)
{
    ++gHeapCalls;
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    ++gHeapCalls;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    ++gHeapCalls;
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    ++gLockCalls;
    return realFunction(gRealLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    ++gLockCalls;
    return realFunction(gRealTryLock, "pthread_mutex_trylock")(m);
}
}

namespace {

void* counted(size_t size)
{
    ++gNewCalls;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* countedAligned(size_t size, std::align_val_t alignment)
{
    ++gNewCalls;
    void* p = nullptr;
    if (posix_memalign(&p, std::max(size_t(alignment), sizeof(void*)), size ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}
void uncount(void* p)
{
    ++gNewCalls;
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) { return countedAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return countedAligned(n, a); }
void operator delete(void* p) noexcept { uncount(p); }
void operator delete[](void* p) noexcept { uncount(p); }
void operator delete(void* p, size_t) noexcept { uncount(p); }
void operator delete[](void* p, size_t) noexcept { uncount(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncount(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncount(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncount(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncount(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { uncount(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { uncount(p); }

namespace {

using namespace DISTRHO;

void* volatile gSink;

// The counters see what they are meant to see, so a zero below means something.
TEST(Realtime, CountersSeeAllocationsAndLocks)
{
    const Counts before = Counts::now();
    {
        std::vector<int> v(100);
        gSink = v.data();
    }
    gSink = std::malloc(16);
    std::free(gSink);
    std::mutex m;
    m.lock();
    m.unlock();
    const Counts d = Counts::now() - before;
    EXPECT_GE(d.news, 2);   // vector's new and delete
    EXPECT_GE(d.heap, 4);   // the two above reach malloc and free, plus the direct pair
    EXPECT_GE(d.locks, 1);  // std::mutex
}

// Visits every reader state (reset, priming, playing, skip, underrun) and every writer
// path (stores, ring full, partly free, null input) at several host settings, and
// counts them so the run is known to have covered them.
TEST(Realtime, AudioPathsNeitherAllocateNorLock)
{
    struct Host {
        double rate;
        uint32_t frames;
    };
    // 16 kHz takes the general interpolation loop, the others the one for short steps.
    const Host hosts[] = {{44100, 64}, {48000, 512}, {96000, 1024}, {44100, 1024}, {48000, 0}, {16000, 256}};

    auto s = std::make_unique<CaptureShared>();

    ReaderState reader;
    auto device = std::make_unique<ma_device>();
    device->pUserData = s.get();
    std::vector<float> period(2 * 4096, 0.25f);
    std::vector<float> left(1024), right(1024);
    float* const outputs[2] = {left.data(), right.data()};
    int resets = 0, waits = 0, plays = 0, skips = 0, underruns = 0, drops = 0, nulls = 0;

    const Counts before = Counts::now();
    uint32_t lcg = 1;
    for (int round = 0; round < 400; ++round) {
        const Host& h = hosts[round % std::size(hosts)];
        if (round % 50 == 0) {  // a new generation with a running stream, every other one another device
            s->heldBackFrames = 1000 + round;
            s->deviceSerial = round / 100;
            s->resetSerial.fetch_add(1);
            s->streamSerial = s->resetSerial.load();
        }
        if (round % 50 == 25)  // the stream closes for a few rounds
            s->streamSerial = 0;
        if (round % 50 == 30)
            s->streamSerial = s->resetSerial.load();

        // Deliver between none and a few thousand frames, sometimes from a null buffer.
        lcg = lcg * 1664525u + 1013904223u;
        const uint32_t count = (lcg >> 8) % 4096;
        const bool null = (lcg >> 4) % 11 == 0;
        const uint32_t free = kRingFrames - (s->writeIndex - s->readIndex);
        onCaptureFrames(device.get(), nullptr, null ? nullptr : period.data(), count);
        nulls += null;
        drops += !null && count > free;
        if ((lcg >> 6) % 7 == 0) {  // the host stops calling for a while: the ring fills up
            while (s->writeIndex - s->readIndex < kRingFrames)
                onCaptureFrames(device.get(), nullptr, period.data(), 4096);
            onCaptureFrames(device.get(), nullptr, period.data(), 128);
            ++drops;
        }

        for (int call = 0; call < 3; ++call) {
            const bool serialsMatch = reader.serial == s->resetSerial && s->streamSerial == s->resetSerial;
            const bool primedBefore = reader.primed;
            const uint32_t r = s->readIndex;
            readResampled(*s, reader, outputs, h.frames, h.rate);
            if (!serialsMatch)
                ++resets;
            else if (!primedBefore && !reader.primed)
                ++waits;
            else if (!reader.primed)
                ++underruns;
            else
                ++plays;
            skips += serialsMatch && s->readIndex - r > 2 * h.frames + 2;
        }
    }
    const Counts d = Counts::now() - before;

    EXPECT_EQ(d.heap, 0);
    EXPECT_EQ(d.news, 0);
    EXPECT_EQ(d.locks, 0);
    EXPECT_GT(resets, 0);
    EXPECT_GT(waits, 0);
    EXPECT_GT(plays, 0);
    EXPECT_GT(skips, 0);
    EXPECT_GT(underruns, 0);
    EXPECT_GT(drops, 0);
    EXPECT_GT(nulls, 0);
}

}  // namespace
