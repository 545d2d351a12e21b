#pragma once

#include <QString>

namespace kovra {

// Seconds as a player's clock: "m:ss" with the minutes not carried into hours ("62:05"). Negative or
// not-a-number seconds show "0:00"; absurdly large ones are held at the largest whole count.
QString clockText(double seconds);

}  // namespace kovra
