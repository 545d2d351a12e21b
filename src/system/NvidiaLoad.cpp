#include "system/NvidiaLoad.h"

#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

#include <algorithm>
#include <map>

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
using InitFunction = NvmlStatus (*)();
using HandleFunction = NvmlStatus (*)(unsigned int, NvmlDevice*);
using UtilizationFunction = NvmlStatus (*)(NvmlDevice, NvmlUtilization*);

struct Nvml {
    HandleFunction handleByIndex = nullptr;
    UtilizationFunction utilization = nullptr;
};

// More cards than any machine holds; the walk stops at the first index NVML does not know.
constexpr unsigned int kMaxCards = 64;

// Loaded and started once per library and kept for the life of the process; null when it cannot be.
const Nvml* loaded(const QString& library)
{
    static QMutex mutex;
    // A map: its entries stay where they are as others are added.
    static std::map<QString, std::optional<Nvml>> libraries;
    QMutexLocker lock(&mutex);
    if (const auto found = libraries.find(library); found != libraries.end())
        return found->second ? &*found->second : nullptr;
    std::optional<Nvml>& entry = libraries[library];
    void* handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    const auto init = reinterpret_cast<InitFunction>(dlsym(handle, "nvmlInit_v2"));
    Nvml nvml;
    nvml.handleByIndex = reinterpret_cast<HandleFunction>(dlsym(handle, "nvmlDeviceGetHandleByIndex_v2"));
    nvml.utilization = reinterpret_cast<UtilizationFunction>(dlsym(handle, "nvmlDeviceGetUtilizationRates"));
    if (!init || !nvml.handleByIndex || !nvml.utilization || init() != 0) {
        dlclose(handle);
        return nullptr;
    }
    entry = nvml;
    return &*entry;
}

}  // namespace

std::optional<double> readNvidiaLoad(const QString& library)
{
    const Nvml* nvml = loaded(library);
    if (!nvml)
        return std::nullopt;
    std::optional<double> busiest;
    for (unsigned int index = 0; index < kMaxCards; ++index) {
        NvmlDevice device = nullptr;
        if (nvml->handleByIndex(index, &device) != 0)
            break;
        NvmlUtilization rates{};
        if (nvml->utilization(device, &rates) != 0 || rates.gpu > 100)
            continue;
        busiest = std::max(busiest.value_or(0), rates.gpu / 100.0);
    }
    return busiest;
}

}  // namespace kovra
