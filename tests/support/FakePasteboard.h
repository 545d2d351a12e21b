#pragma once

#include "system/Pasteboard.h"

#include <QList>
#include <QPair>
#include <QPointer>

namespace kovra::test {

// An in-memory pasteboard for the history's rules: unit tests run without an X server, and the rules must
// be checked with contents (markers, oversized images) a real clipboard owner would have to serve. Its
// owner answers at once: each copy is read with the watcher's choice and handed over before copy()
// returns, as the real reader would a moment later.
class FakePasteboard : public Pasteboard {
public:
    // Another program copies: the content is replaced, the change count moves on and the copy is read.
    void copy(const QList<QPair<QString, QByteArray>>& content)
    {
        m_content = content;
        ++m_changeCount;
        if (m_context && m_choose && m_done)
            m_done(read());
    }
    void copyText(const QString& text) { copy({{PasteboardType::plainText, text.toUtf8()}}); }

    void watch(QObject* context, Choice choose, Done done) override
    {
        m_context = context;
        m_choose = std::move(choose);
        m_done = std::move(done);
    }

    void writeText(const QString& text) override { copyText(text); }
    void writeData(const QString& type, const QByteArray& data) override { copy({{type, data}}); }
    void writeConcealedText(const QString& text) override
    {
        copy({{PasteboardType::plainText, text.toUtf8()},
              {PasteboardType::concealed, {}},
              {PasteboardType::passwordManagerHint, QByteArrayLiteral("secret")}});
    }

    // What is on the pasteboard now, as another program pasting would see it.
    const QList<QPair<QString, QByteArray>>& content() const { return m_content; }
    QStringList types() const
    {
        QStringList types;
        for (const auto& [type, data] : m_content)
            types << type;
        return types;
    }
    QByteArray data(const QString& type) const
    {
        for (const auto& [offered, data] : m_content)
            if (offered == type)
                return data;
        return {};
    }
    std::optional<QString> text() const
    {
        if (!types().contains(PasteboardType::plainText))
            return std::nullopt;
        return QString::fromUtf8(data(PasteboardType::plainText));
    }
    qint64 changeCount() const { return m_changeCount; }
    // How many types' data the watcher fetched.
    int reads() const { return m_reads; }

private:
    PasteboardSnapshot read()
    {
        PasteboardSnapshot snapshot;
        snapshot.changeCount = m_changeCount;
        snapshot.types = types();
        while (const std::optional<QString> type = m_choose(snapshot)) {
            if (snapshot.wasAsked(*type))
                break;
            ++m_reads;
            snapshot.fetched.append({*type, data(*type)});
        }
        return snapshot;
    }

    QList<QPair<QString, QByteArray>> m_content;
    qint64 m_changeCount = 0;
    int m_reads = 0;
    QPointer<QObject> m_context;
    Choice m_choose;
    Done m_done;
};

}  // namespace kovra::test
