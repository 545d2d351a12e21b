#pragma once

#include <QDateTime>
#include <QString>

namespace kovra {

// How long before `now` the moment `then` was, in plain English words with whole units and the named
// forms where English has them: "now", "30 seconds ago", "1 minute ago", "yesterday", "last week",
// "3 months ago", "last year"; a moment after `now` reads "in 2 minutes", "tomorrow".
QString relativeTimeText(const QDateTime& then, const QDateTime& now);

}  // namespace kovra
