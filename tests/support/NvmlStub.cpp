/*
 * Loads the stub library and forwards each method to a C function that is looked up by name at the
 * moment of the call. The object itself keeps just the path and the handle; the recorded calls and
 * counts are asked from the library.
 */
#include "NvmlStub.h"

#include <dlfcn.h>

#include <stdexcept>

namespace kovra::test {

namespace {

// The caller supplies the signature and dlsym cannot check it: a type that differs from the
// exported function still compiles and goes wrong at the call.
template <typename Function>
Function find(void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
        throw std::runtime_error(std::string("NVML stub lacks ") + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

NvmlStub& NvmlStub::shared()
{
    // Never deleted, so the handle stays open until the process ends. If the constructor throws,
    // the next call tries again.
    static NvmlStub* stub = new NvmlStub;
    return *stub;
}

NvmlStub::NvmlStub()
    : m_path(QStringLiteral(KOVRA_NVML_STUB))
{
    m_handle = dlopen(KOVRA_NVML_STUB, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw std::runtime_error(std::string("cannot load the NVML stub: ") + dlerror());
}

void NvmlStub::configure(unsigned cards, unsigned gpuPercent, std::chrono::milliseconds delay)
{
    find<void (*)(unsigned, unsigned, unsigned)>(m_handle, "nvmlStubConfigure")(cards, gpuPercent,
                                                                                 unsigned(delay.count()));
}

void NvmlStub::markMainThread()
{
    find<void (*)()>(m_handle, "nvmlStubMarkMainThread")();
}

void NvmlStub::hold(bool held)
{
    find<void (*)(int)>(m_handle, "nvmlStubHold")(held ? 1 : 0);
}

QStringList NvmlStub::takeCalls()
{
    char calls[16384];
    find<void (*)(char*, unsigned long)>(m_handle, "nvmlStubTakeCalls")(calls, sizeof calls);
    // Reads up to the first null byte, one name per line; empty text gives an empty list.
    return QString::fromLatin1(calls).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int NvmlStub::openSessions() const
{
    return find<int (*)()>(m_handle, "nvmlStubOpenSessions")();
}

int NvmlStub::mainThreadCalls() const
{
    return find<int (*)()>(m_handle, "nvmlStubMainThreadCalls")();
}

int NvmlStub::callsInProgress() const
{
    return find<int (*)()>(m_handle, "nvmlStubCallsInProgress")();
}

}  // namespace kovra::test
