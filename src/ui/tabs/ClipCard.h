#pragma once

#include "core/ClipboardHistory.h"

#include <QAbstractButton>

namespace kovra {

class Monitor;

// One row of the clipboard history on a card: the picture and its description, or a symbol and the text on
// one line elided in the middle. A click copies the entry back; its context menu copies or deletes it.
// Only the start and the end of a long text are ever laid out.
class ClipCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 8;
    static constexpr qreal kSpacing = 8;
    static constexpr QSize kImageSize{48, 32};
    static constexpr qreal kImageRadius = 6;
    static constexpr qreal kSymbolPixels = 11;
    static constexpr qreal kSymbolWidth = 14;

    ClipCard(const ClipItem& clip, Monitor& monitor, QWidget* parent = nullptr);

    const ClipItem& clip() const { return m_clip; }
    void setClip(const ClipItem& clip);

    // What the row shows: the symbol (empty for an image) and the line of text or the image description.
    QString symbol() const { return m_symbol; }
    QString line() const { return m_line; }
    // The line as drawn at the row's width now.
    QString shownLine() const;

    // The height of a row showing `clip`: the same for every text row and for every image row.
    static int rowHeight(const ClipItem& clip);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF lineRect() const;

    ClipItem m_clip;
    Monitor& m_monitor;
    QString m_symbol;
    QString m_line;
    // The elided line and the width it was made for: eliding lays the whole line out, too slow for every
    // frame of a scroll.
    mutable QString m_shownLine;
    mutable qreal m_shownWidth = -1;
};

}  // namespace kovra
