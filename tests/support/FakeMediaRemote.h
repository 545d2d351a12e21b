#pragma once

#include "core/NowPlayingReader.h"
#include "system/MediaRemote.h"

#include <QList>

#include <memory>

namespace kovra::test {

// Stands in for the MPRIS players in unit tests, which have no session bus: answers with the reading
// it is given, at once or when told, and records the commands it was sent. Tests of the real players
// live under integration/dbus.
class FakeMediaRemote : public MediaRemote {
public:
    bool available = true;
    MediaReading reading;
    // Held answers, released by answer().
    bool holdsAnswers = false;
    QList<Command> sent;
    int reads = 0;

    bool isAvailable() const override { return available; }
    void read(std::function<void(const MediaReading&)> done) override
    {
        ++reads;
        if (holdsAnswers)
            m_held << std::move(done);
        else
            done(reading);
    }
    void send(Command command) override { sent << command; }

    int heldAnswers() const { return int(m_held.size()); }
    // Answers the held read `index` (0: the oldest still held) with `answer`.
    void answer(const MediaReading& answer, int index = 0)
    {
        if (index < m_held.size())
            m_held.takeAt(index)(answer);
    }
    void tellChanged() { emit didChange(); }

private:
    QList<std::function<void(const MediaReading&)>> m_held;
};

// A reader over `remote` alone: no helper.
inline std::shared_ptr<NowPlayingReader> readerOver(std::shared_ptr<FakeMediaRemote> remote)
{
    return std::make_shared<NowPlayingReader>(std::move(remote), nullptr, false);
}

}  // namespace kovra::test
