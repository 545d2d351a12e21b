#pragma once

#include <QString>

namespace kovra {

struct ClipItem;

// How a clipboard history row shows an entry on its one line.

// Characters of a long text kept from each end: far more than one line of any row shows, so a row never
// lays out more than this however long the copy is. The middle is elided on screen anyway.
inline constexpr qsizetype kPreviewEndCharacters = 1000;

// The text on one line: every run of white space (spaces, tabs, line breaks) becomes one space, the ends
// are not trimmed. Of a text longer than twice kPreviewEndCharacters only both ends are kept, side by side.
QString previewLine(const QString& text);

// Whether the text is a web link: it begins with "http://" or "https://", exactly so (letter case and
// leading space count).
bool isLinkText(const QString& text);

// The row's symbol: "link" for a web link, "text.alignleft" for other text; empty for an image.
QString clipSymbol(const ClipItem& item);

}  // namespace kovra
