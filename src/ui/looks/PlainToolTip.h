#pragma once

#include <QString>

namespace kovra {

// A tooltip that shows `text` exactly as it is, one line per line feed. Qt takes a tooltip that looks like
// markup for rich text, so text from outside (file names from the phone or the disk) is escaped into a
// rich text that shows it literally; empty stays empty (no tooltip).
QString plainToolTip(const QString& text);

}  // namespace kovra
