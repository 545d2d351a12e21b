#include "core/Settings.h"

#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

#include <cmath>
#include <limits>

namespace kovra {
namespace {
Q_LOGGING_CATEGORY(lcSettings, "KovraMonitor.settings")
}  // namespace

Settings& Settings::instance()
{
    static Settings* store = new Settings(AppPaths::settingsFile());
    return *store;
}

Settings::Settings(const QString& filePath, QObject* parent, std::chrono::milliseconds saveDelay)
    : QObject(parent)
    , m_filePath(QFileInfo(filePath).absoluteFilePath())
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const QSettings file(m_filePath, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        m_values.insert(key, file.value(key));
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &Settings::save);
    // The process-wide store is never destroyed; quitting is its last chance to write.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Settings::save);
}

Settings::~Settings()
{
    save();
}

void Settings::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const
{
    const QVariant stored = m_values.value(key);
    if (stored.isValid())
        return stored;
    return m_defaults.value(key);
}

bool Settings::contains(const QString& key) const
{
    return m_values.contains(key) || m_defaults.contains(key);
}

bool Settings::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    // INI stores every value as text; "true"/"false" and numbers both convert.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool isNumber = false;
        const double number = s.toDouble(&isNumber);
        return isNumber && number != 0;
    }
    return v.toBool();
}

double Settings::doubleValue(const QString& key) const
{
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : 0.0;
}

qint64 Settings::intValue(const QString& key) const
{
    const QVariant v = value(key);
    bool ok = false;
    const qint64 whole = v.toLongLong(&ok);
    if (ok)
        return whole;
    // A fractional value stored by another hand reads as its whole part.
    const double number = v.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    if (number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

QString Settings::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

QStringList Settings::stringList(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return {};
    // QSettings reads a one-element list back as a plain string, and an empty list is stored as an
    // empty string.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    return v.toStringList();
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    // QSettings writes an empty list as "@Invalid()", which reads back as no value at all.
    const bool isEmptyList = value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty();
    const QVariant kept = isEmptyList ? QVariant(QString()) : value;
    m_values.insert(key, kept);
    noteChange(key, kept);
}

void Settings::remove(const QString& key)
{
    m_values.remove(key);
    noteChange(key, std::nullopt);
}

void Settings::noteChange(const QString& key, std::optional<QVariant> value)
{
    m_unsaved.insert(key, std::move(value));
    m_saveTimer.start();
    emit changed(key);
}

QString Settings::filePath() const
{
    return m_filePath;
}

void Settings::save()
{
    m_saveTimer.stop();
    if (m_unsaved.isEmpty())
        return;
    // Only the changed keys are written over what the file holds now, so a hand edit of another key
    // made while the program ran survives.
    QSettings file(m_filePath, QSettings::IniFormat);
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
        if (it.value())
            file.setValue(it.key(), *it.value());
        else
            file.remove(it.key());
    }
    file.sync();
    if (file.status() != QSettings::NoError) {
        // Kept in memory; the next change tries again.
        qCWarning(lcSettings) << "Could not write" << m_filePath;
        return;
    }
    m_unsaved.clear();
}

}  // namespace kovra
