#pragma once

#include "system/Pasteboard.h"

#include <QList>
#include <QMap>
#include <QPair>

namespace kovra::test {

// An in-memory pasteboard for the polling rules: unit tests run without an X server, and the rules
// must be checked with contents (markers, oversized images) a real clipboard owner would have to serve.
class FakePasteboard : public Pasteboard {
public:
    // Another program copies: the content is replaced and the change count moves on.
    void copy(const QList<QPair<QString, QByteArray>>& content)
    {
        m_content = content;
        ++m_changeCount;
    }
    void copyText(const QString& text) { copy({{PasteboardType::plainText, text.toUtf8()}}); }

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override
    {
        ++m_reads;
        QStringList types;
        for (const auto& [type, data] : m_content)
            types << type;
        return types;
    }
    QByteArray data(const QString& type) const override
    {
        ++m_reads;
        for (const auto& [offered, data] : m_content)
            if (offered == type)
                return data;
        return {};
    }
    std::optional<QString> text() const override
    {
        ++m_reads;
        for (const auto& [offered, data] : m_content)
            if (offered == PasteboardType::plainText)
                return QString::fromUtf8(data);
        return std::nullopt;
    }

    void writeText(const QString& text) override { copyText(text); }
    void writeData(const QString& type, const QByteArray& data) override { copy({{type, data}}); }
    void writeConcealedText(const QString& text) override
    {
        copy({{PasteboardType::plainText, text.toUtf8()},
              {PasteboardType::concealed, {}},
              {PasteboardType::passwordManagerHint, QByteArrayLiteral("secret")}});
    }

    const QList<QPair<QString, QByteArray>>& content() const { return m_content; }
    // How often the content was looked at.
    int reads() const { return m_reads; }

private:
    QList<QPair<QString, QByteArray>> m_content;
    qint64 m_changeCount = 0;
    mutable int m_reads = 0;
};

}  // namespace kovra::test
