#include "core/PercentFormatter.h"

#include <unicode/unum.h>

#include <cmath>
#include <memory>

namespace kovra {

QString formatPercent(double fraction, const QLocale& locale)
{
    const double whole = std::round(fraction * 100);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_PERCENT, nullptr, 0, locale.name().toLatin1().constData(), nullptr, &status), &unum_close);
    if (U_SUCCESS(status)) {
        UChar text[64];
        const int32_t length = unum_formatDouble(format.get(), whole / 100, text, 64, nullptr, &status);
        if (U_SUCCESS(status) && length <= 64)
            return QString(reinterpret_cast<const QChar*>(text), length);
    }
    // Without ICU's data the number and the sign as Qt knows them still say it.
    return locale.toString(whole, 'f', 0) + locale.percent();
}

}  // namespace kovra
