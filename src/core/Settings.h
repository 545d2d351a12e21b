#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <optional>

namespace kovra {

// The user's settings: values the user set, persisted in an INI file, over defaults registered for the
// running process only. Readers ask at each use and keep no copies, so a change applies at the next use.
// A change is in memory at once; the file is written once changes have rested for `saveDelay`, and at
// quit, so a dragged slider costs one write instead of one per step.
class Settings : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    // The process-wide store at $XDG_CONFIG_HOME/Quorvel/KovraMonitor.conf.
    static Settings& instance();

    explicit Settings(const QString& filePath, QObject* parent = nullptr,
                      std::chrono::milliseconds saveDelay = kSaveDelay);
    // Writes what is still waiting.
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

    // Writes the waiting changes to the file now; also run when the application is about to quit.
    void save();
    bool hasUnsavedChanges() const { return !m_unsaved.isEmpty(); }

signals:
    void changed(const QString& key);

private:
    void noteChange(const QString& key, std::optional<QVariant> value);

    QString m_filePath;
    QVariantMap m_values;  // the user's values as the file holds them plus every change since
    QVariantMap m_defaults;
    // Keys changed since the last write: the new value, or none for a removed key.
    QMap<QString, std::optional<QVariant>> m_unsaved;
    QTimer m_saveTimer;
};

}  // namespace kovra
