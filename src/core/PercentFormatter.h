#pragma once

#include <QLocale>
#include <QString>

namespace kovra {

// A fraction as a whole percentage in the locale's own pattern: "60%" in English, "60 %" in German (with
// a no-break space), "%60" in Turkish. Qt knows the locale's percent sign but not where it goes; ICU, which
// Qt itself is built on, knows both.
QString formatPercent(double fraction, const QLocale& locale = QLocale());

}  // namespace kovra
