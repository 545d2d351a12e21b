#include "core/ClipReader.h"

#include <QThread>

namespace kovra {
namespace {

bool holdsImage(const PasteboardSnapshot& read)
{
    return !read.data(PasteboardType::png).isEmpty() || !read.data(PasteboardType::tiff).isEmpty();
}

}  // namespace

ClipReader::ClipReader(std::shared_ptr<Pasteboard> pasteboard, QObject* parent)
    : QObject(parent), m_pasteboard(std::move(pasteboard))
{
    m_pool.setMaxThreadCount(1);
    // A picture being decoded gives way to everything the user is doing.
    m_pool.setThreadPriority(QThread::LowPriority);
    m_pasteboard->watch(this, &nextClipType, [this](const PasteboardSnapshot& read) { take(read); });
}

ClipReader::~ClipReader()
{
    m_pasteboard->watch(nullptr, nullptr, nullptr);
    m_pool.waitForDone();
}

void ClipReader::take(const PasteboardSnapshot& read)
{
    if (read.changeCount <= m_lastTaken)
        return;
    m_lastTaken = read.changeCount;
    if (m_isDecoding) {
        m_waiting = read;
        return;
    }
    if (holdsImage(read)) {
        decode(read);
        return;
    }
    // Text alone costs nothing to look at.
    publish({read.changeCount, clipItem(read)});
}

void ClipReader::decode(PasteboardSnapshot read)
{
    m_isDecoding = true;
    // This object waits for the pool when it goes, so the answer always has somewhere to land.
    m_pool.start([this, read = std::move(read)] {
        ClipRead made{read.changeCount, clipItem(read)};
        QMetaObject::invokeMethod(this, [this, made = std::move(made)] { decoded(made); }, Qt::QueuedConnection);
    });
}

void ClipReader::decoded(ClipRead read)
{
    m_isDecoding = false;
    publish(std::move(read));
    if (std::optional<PasteboardSnapshot> next = std::exchange(m_waiting, std::nullopt)) {
        if (holdsImage(*next))
            decode(std::move(*next));
        else
            publish({next->changeCount, clipItem(*next)});
    }
}

void ClipReader::publish(ClipRead read)
{
    m_latest = std::move(read);
    emit finished();
}

}  // namespace kovra
