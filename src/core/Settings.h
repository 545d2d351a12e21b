#pragma once

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kovra {

// The user's settings: values the user set, persisted in an INI file, over defaults registered for the
// running process only. Readers ask at each use and keep no copies, so a change applies at the next use.
class Settings : public QObject {
    Q_OBJECT
public:
    // The process-wide store at $XDG_CONFIG_HOME/Quorvel/KovraMonitor.conf.
    static Settings& instance();

    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    ~Settings() override;

    // Adds defaults without touching values the user set.
    void registerDefaults(const QVariantMap& defaults);

    // The user's value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;

    // Typed readers with the empty value of their type when nothing is stored or registered.
    bool boolValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    qint64 intValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    QStringList stringList(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    // Forgets the user's value; the registered default shows again.
    void remove(const QString& key);

    QString filePath() const;

signals:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_defaults;
};

}  // namespace kovra
