#pragma once

#include "system/LoginItem.h"

#include <QString>

namespace kovra {

// Launch at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/kovra-monitor.desktop.
class XdgLoginItem : public LoginItem {
public:
    static inline const QString fileName = QStringLiteral("kovra-monitor.desktop");

    // `autostartFolder` empty: the user's autostart folder; `programPath` empty: this program.
    explicit XdgLoginItem(QString autostartFolder = {}, QString programPath = {});

    // True when the entry is there, not switched off, and the program its Exec line names exists.
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    QString filePath() const;
    // The entry as written for `programPath`.
    static QByteArray entry(const QString& programPath);

private:
    QString m_folder;
    QString m_programPath;
};

}  // namespace kovra
