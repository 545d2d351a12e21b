/*
 * Keeps the newest finished read of the X clipboard in one member, which both wait methods check
 * until it fits or time runs out.
 */
#include "ClipboardWatcher.h"

#include "WaitFor.h"

namespace kovra::test {

using namespace std::chrono_literals;

ClipboardWatcher::ClipboardWatcher()
{
    // The first callback names the next offered type not asked for yet; nullopt ends the read once
    // none is left.
    m_pasteboard.watch(
        this,
        [](const PasteboardSnapshot& soFar) -> std::optional<QString> {
            for (const QString& type : soFar.types)
                if (!soFar.wasAsked(type))
                    return type;
            return std::nullopt;
        },
        [this](const PasteboardSnapshot& read) { m_latest = read; });
    // Copies made before it listens would go unseen.
    waitFor([this] { return m_pasteboard.isListening(); }, 5s);
}

bool ClipboardWatcher::waitForType(const QString& type)
{
    return waitFor([&] { return m_latest.types.contains(type); }, 10s);
}

bool ClipboardWatcher::waitForChange(qint64 seen)
{
    // Strictly newer, so `seen` must be taken before the action that causes the change.
    return waitFor([&] { return m_latest.changeCount > seen; }, 10s);
}

}  // namespace kovra::test
