#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kovra {

// NVIDIA cards' utilisation through NVML, loaded from `library` at run time (never linked). NVML may
// take its time in every call, and an open session keeps the cards awake, so the owner calls read()
// only while a card is awake, from a thread that is not the main one, and close() once the cards sleep.
// Used from one thread at a time.
class NvidiaLoad {
public:
    explicit NvidiaLoad(QString library = QStringLiteral("libnvidia-ml.so.1"));
    ~NvidiaLoad();
    NvidiaLoad(const NvidiaLoad&) = delete;
    NvidiaLoad& operator=(const NvidiaLoad&) = delete;

    // The busiest card's utilisation as a fraction 0...1, opening NVML first when it is closed. Absent
    // when the library is missing, does not start or knows no card; a library that failed is not tried
    // again.
    std::optional<double> read();
    // Shuts NVML down and unloads it.
    void close();
    bool isOpen() const { return m_handle != nullptr; }

private:
    bool open();

    QString m_library;
    bool m_failed = false;
    void* m_handle = nullptr;
    struct Functions;
    std::unique_ptr<Functions> m_functions;
};

}  // namespace kovra
