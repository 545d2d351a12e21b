// A stand-in for the NVIDIA driver's libnvidia-ml.so: the real one needs an NVIDIA card. It answers the
// calls the program makes and records each of them, so tests see what was called, on which thread, and
// whether a session is open. Its state lives as long as the test keeps its own handle open.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

struct Stub {
    std::mutex lock;
    std::condition_variable released;
    std::string calls;  // names, one per line, in call order
    int openSessions = 0;
    int mainThreadCalls = 0;
    int inProgress = 0;
    bool held = false;
    pthread_t mainThread{};
    bool hasMainThread = false;
    unsigned cards = 1;
    unsigned gpuPercent = 0;
    unsigned delayMs = 0;
};

Stub& stub()
{
    static Stub* state = new Stub;
    return *state;
}

// Records the call, then takes the configured time, or waits while the test holds calls.
void called(const char* name)
{
    Stub& s = stub();
    std::unique_lock locked(s.lock);
    s.calls += name;
    s.calls += '\n';
    if (s.hasMainThread && pthread_equal(pthread_self(), s.mainThread))
        ++s.mainThreadCalls;
    ++s.inProgress;
    const auto delay = std::chrono::milliseconds(s.delayMs);
    s.released.wait(locked, [&] { return !s.held; });
    locked.unlock();
    std::this_thread::sleep_for(delay);
    locked.lock();
    --s.inProgress;
}

struct Utilization {
    unsigned int gpu;
    unsigned int memory;
};

}  // namespace

extern "C" {

// The NVML calls, with NVML's numbers: 0 success, 2 invalid argument.
int nvmlInit_v2()
{
    called("nvmlInit_v2");
    std::lock_guard locked(stub().lock);
    ++stub().openSessions;
    return 0;
}

int nvmlShutdown()
{
    called("nvmlShutdown");
    std::lock_guard locked(stub().lock);
    --stub().openSessions;
    return 0;
}

int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device)
{
    called("nvmlDeviceGetHandleByIndex_v2");
    std::lock_guard locked(stub().lock);
    if (index >= stub().cards)
        return 2;
    *device = reinterpret_cast<void*>(std::uintptr_t(index + 1));
    return 0;
}

int nvmlDeviceGetUtilizationRates(void*, Utilization* rates)
{
    called("nvmlDeviceGetUtilizationRates");
    std::lock_guard locked(stub().lock);
    rates->gpu = stub().gpuPercent;
    rates->memory = 0;
    return 0;
}

// The test's side.
void nvmlStubConfigure(unsigned cards, unsigned gpuPercent, unsigned delayMs)
{
    std::lock_guard locked(stub().lock);
    stub().cards = cards;
    stub().gpuPercent = gpuPercent;
    stub().delayMs = delayMs;
}

void nvmlStubMarkMainThread()
{
    std::lock_guard locked(stub().lock);
    stub().mainThread = pthread_self();
    stub().hasMainThread = true;
}

void nvmlStubHold(int held)
{
    {
        std::lock_guard locked(stub().lock);
        stub().held = held != 0;
    }
    stub().released.notify_all();
}

// Copies the recorded calls into `out` (at most `size` bytes with the terminator) and forgets them.
void nvmlStubTakeCalls(char* out, unsigned long size)
{
    std::lock_guard locked(stub().lock);
    std::strncpy(out, stub().calls.c_str(), size - 1);
    out[size - 1] = 0;
    stub().calls.clear();
}

int nvmlStubOpenSessions()
{
    std::lock_guard locked(stub().lock);
    return stub().openSessions;
}

int nvmlStubMainThreadCalls()
{
    std::lock_guard locked(stub().lock);
    return stub().mainThreadCalls;
}

int nvmlStubCallsInProgress()
{
    std::lock_guard locked(stub().lock);
    return stub().inProgress;
}

}  // extern "C"
