#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace kovra::test {

// The test's side of the stand-in NVML library built with the tests. It is loaded once and kept loaded,
// so what it recorded survives the program unloading it between sessions.
class NvmlStub {
public:
    static NvmlStub& shared();

    // The library's file, to hand to the code under test.
    QString path() const { return m_path; }

    // How many cards it knows, the load it reports for each, and how long each call takes.
    void configure(unsigned cards, unsigned gpuPercent, std::chrono::milliseconds delay = {});
    // Calls from the thread that calls this are counted as main-thread calls.
    void markMainThread();
    // While held, every call waits inside the library.
    void hold(bool held);
    // The calls since the last take, by function name, in order.
    QStringList takeCalls();
    int openSessions() const;
    int mainThreadCalls() const;
    int callsInProgress() const;

private:
    NvmlStub();
    QString m_path;
    void* m_handle = nullptr;
};

}  // namespace kovra::test
