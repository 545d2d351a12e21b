#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kovra {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, a closed terminal) into a normal quit of
// the event loop, so what is still waiting to be written (settings, the note) is written before the
// program ends. One per process, made after the application object; the signals' old handlers come back
// when it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the signals could not be caught; they then end the program as before.
    bool isInstalled() const { return m_installed; }

private:
    void received();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};

}  // namespace kovra
