#pragma once

#include "system/Pasteboard.h"

#include <QObject>

namespace kovra {

// The desktop clipboard (not the primary selection) through QClipboard. Needs a QGuiApplication.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QByteArray data(const QString& type) const override;
    std::optional<QString> text() const override;

    void writeText(const QString& text) override;
    void writeData(const QString& type, const QByteArray& data) override;
    void writeConcealedText(const QString& text) override;

private:
    qint64 m_changeCount = 0;
};

}  // namespace kovra
