#include "core/Settings.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace kovra {

Settings& Settings::instance()
{
    static Settings* store = new Settings(AppPaths::settingsFile());
    return *store;
}

Settings::Settings(const QString& filePath, QObject* parent)
    : QObject(parent)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_store = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

Settings::~Settings() = default;

void Settings::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const
{
    const QVariant stored = m_store->value(key);
    if (stored.isValid())
        return stored;
    return m_defaults.value(key);
}

bool Settings::contains(const QString& key) const
{
    return m_store->contains(key) || m_defaults.contains(key);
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
    m_store->setValue(key, isEmptyList ? QVariant(QString()) : value);
    m_store->sync();
    emit changed(key);
}

void Settings::remove(const QString& key)
{
    m_store->remove(key);
    m_store->sync();
    emit changed(key);
}

QString Settings::filePath() const
{
    return m_store->fileName();
}

}  // namespace kovra
