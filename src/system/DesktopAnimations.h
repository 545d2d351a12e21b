#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace kovra {

// Whether the desktop asks programs to reduce motion: GNOME's `enable-animations` off, read through
// the desktop portal's settings and followed as it changes, or KDE's AnimationDurationFactor of 0 in
// kdeglobals. Never waits on the bus: until the portal answers, only kdeglobals counts.
class DesktopAnimations : public QObject {
    Q_OBJECT
public:
    // The session bus and $XDG_CONFIG_HOME/kdeglobals, made on first use.
    static DesktopAnimations& shared();

    DesktopAnimations(QDBusConnection bus, const QString& kdeGlobalsPath, QObject* parent = nullptr);

    bool reduceMotion() const { return m_isGnomeOff || m_isKdeOff; }
    // KDE's setting in a kdeglobals file: animations are off when the factor is 0.
    static bool isKdeAnimationOff(const QString& kdeGlobalsPath);

signals:
    void changed();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void setGnomeOff(bool off);

    QDBusConnection m_bus;
    bool m_isGnomeOff = false;
    bool m_isKdeOff = false;
};

}  // namespace kovra
