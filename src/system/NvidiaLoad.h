#pragma once

#include <QString>

#include <optional>

namespace kovra {

// The busiest NVIDIA card's utilisation as a fraction 0...1, read through NVML from `library` (loaded at run
// time on first use, never linked, and kept); absent when the library is missing, does not start or knows
// no card.
std::optional<double> readNvidiaLoad(const QString& library = QStringLiteral("libnvidia-ml.so.1"));

}  // namespace kovra
