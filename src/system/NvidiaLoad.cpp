/*
 * Loads NVML with dlopen on the first read and turns the per-card utilisation rates into one
 * number, that of the busiest card. read() goes through open(), which resolves the entry points
 * into a table that lives exactly as long as the library handle. The session stays open between
 * reads until close() or the destructor ends it. After close() a later read loads the library
 * again, whereas a failed open is remembered for the life of the object.
 */
#include "system/NvidiaLoad.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>

namespace kovra {

namespace {

// The few NVML types this needs, as its C interface passes them: a status (0 is success), an opaque device
// handle and the utilisation pair.
using NvmlStatus = int;
using NvmlDevice = void*;
struct NvmlUtilization {
    unsigned int gpu;
    unsigned int memory;
};

// More cards than any machine holds; the walk stops at the first index NVML does not know.
constexpr unsigned int kMaxCards = 64;

}  // namespace

struct NvidiaLoad::Functions {
    NvmlStatus (*shutdown)() = nullptr;
    NvmlStatus (*handleByIndex)(unsigned int, NvmlDevice*) = nullptr;
    NvmlStatus (*utilization)(NvmlDevice, NvmlUtilization*) = nullptr;
};

NvidiaLoad::NvidiaLoad(QString library)
    : m_library(std::move(library))
{
}

NvidiaLoad::~NvidiaLoad()
{
    close();
}

bool NvidiaLoad::open()
{
    if (m_handle)
        return true;
    if (m_failed)
        return false;
    // Set ahead of the attempt so that each early return below leaves it set; only full success
    // clears it.
    m_failed = true;
    void* handle = dlopen(m_library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    const auto init = reinterpret_cast<NvmlStatus (*)()>(dlsym(handle, "nvmlInit_v2"));
    auto functions = std::make_unique<Functions>();
    functions->shutdown = reinterpret_cast<decltype(Functions::shutdown)>(dlsym(handle, "nvmlShutdown"));
    functions->handleByIndex =
        reinterpret_cast<decltype(Functions::handleByIndex)>(dlsym(handle, "nvmlDeviceGetHandleByIndex_v2"));
    functions->utilization =
        reinterpret_cast<decltype(Functions::utilization)>(dlsym(handle, "nvmlDeviceGetUtilizationRates"));
    // init() stands last, so it runs only when all the symbols were found, and no failure path has
    // a started session to shut down.
    if (!init || !functions->shutdown || !functions->handleByIndex || !functions->utilization || init() != 0) {
        dlclose(handle);
        return false;
    }
    m_failed = false;
    m_handle = handle;
    m_functions = std::move(functions);
    return true;
}

void NvidiaLoad::close()
{
    if (!m_handle)
        return;
    // The function pointers lead into the library, so shutdown must run before dlclose unloads the
    // code.
    m_functions->shutdown();
    m_functions.reset();
    dlclose(m_handle);
    m_handle = nullptr;
}

std::optional<double> NvidiaLoad::read()
{
    if (!open())
        return std::nullopt;
    std::optional<double> busiest;
    for (unsigned int index = 0; index < kMaxCards; ++index) {
        NvmlDevice device = nullptr;
        if (m_functions->handleByIndex(index, &device) != 0)
            break;
        NvmlUtilization rates{};
        if (m_functions->utilization(device, &rates) != 0 || rates.gpu > 100)
            continue;
        // Cards at 30 and 85 percent give 0.85; an idle card gives 0, which differs from the
        // absent result without cards.
        busiest = std::max(busiest.value_or(0), rates.gpu / 100.0);
    }
    return busiest;
}

}  // namespace kovra
