/*
 * Drives the pointer of a GNOME session over D-Bus with relative motions only. Construction opens
 * and starts a session, then pins the pointer in the top left corner, so that m_position can be
 * kept by dead reckoning from (0, 0). Later moves add up the steps the compositor accepted, and
 * anything else that moves the pointer makes that sum wrong.
 */
#include "WaylandPointer.h"

#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <algorithm>
#include <chrono>

namespace kovra::test {

using namespace std::chrono_literals;

namespace {

// Bus name and main interface at once; session calls append ".Session" to it.
const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

}  // namespace

WaylandPointer::WaylandPointer()
{
    QDBusMessage create = QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                                         service, QStringLiteral("CreateSession"));
    // The typed reply is also invalid when the answer carries something other than an object path.
    const QDBusReply<QDBusObjectPath> session = QDBusConnection::sessionBus().call(create, QDBus::Block, 5000);
    if (!session.isValid()) {
        m_problem = QStringLiteral("no remote desktop session: ") + session.error().message();
        return;
    }
    m_session = session.value();
    if (!call(QStringLiteral("Start"), {}))
        return;
    // Where the pointer starts is not known; the corner is.
    call(QStringLiteral("NotifyPointerMotionRelative"), {-10000.0, -10000.0});
    m_position = QPoint(0, 0);
}

WaylandPointer::~WaylandPointer()
{
    if (!m_session.path().isEmpty())
        call(QStringLiteral("Stop"), {});
}

void WaylandPointer::moveTo(const QPoint& point)
{
    // From (0, 0) to (50, 30) the steps are (20, 20), (20, 10) and (10, 0). A failed call ends the
    // move, with m_position at the last accepted step.
    while (m_position != point) {
        const QPoint step(std::clamp(point.x() - m_position.x(), -20, 20),
                          std::clamp(point.y() - m_position.y(), -20, 20));
        if (!call(QStringLiteral("NotifyPointerMotionRelative"), {double(step.x()), double(step.y())}))
            return;
        m_position += step;
        // The predicate never holds, so only the 5 ms timeout ends this pause between steps.
        waitFor([] { return false; }, 5ms);
    }
}

bool WaylandPointer::call(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, m_session.path(),
                                                          service + QStringLiteral(".Session"), method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_problem = method + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace kovra::test
