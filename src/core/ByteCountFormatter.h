#pragma once

#include <QString>

namespace kovra {

// A byte count in the 1000-based file-size wording users know from file managers:
// "Zero KB", "1 byte", "999 bytes", "1 KB", "1.5 MB", "1.23 GB".
// KB shows whole numbers, MB one decimal, GB and up two; trailing zeros are dropped.
QString formatByteCount(qint64 bytes);

}  // namespace kovra
