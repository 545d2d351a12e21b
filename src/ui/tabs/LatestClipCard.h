#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QSize>
#include <QString>

namespace kovra {

class Monitor;

// The Stats tab's tile with the newest clipboard entry: "Latest copy" over the entry's text (two lines at
// most, white space runs shown as one space) or its picture, on a card. The whole card is one button;
// a click puts the entry back on the clipboard. Its accessible name is "Latest copy", its description
// what it shows.
class LatestClipCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 10;
    static constexpr qreal kContentHeight = 44;
    static constexpr qreal kSpacing = 3;
    static constexpr qreal kHeaderFontPixels = 10;
    static constexpr qreal kTextFontPixels = 11;
    static constexpr qreal kMaxImageHeight = 26;
    static constexpr qreal kImageRadius = 4;
    static constexpr qreal kIconSpacing = 4;

    explicit LatestClipCard(Monitor& monitor, QWidget* parent = nullptr);

    // What the tile shows under its header, given the history as it is now.
    bool showsImage() const { return m_isImage; }
    QString shownText() const { return m_text; }
    // Whether the text is in the secondary style (nothing copied yet).
    bool isPlaceholder() const { return m_isPlaceholder; }
    // Where the picture is drawn, in widget coordinates; empty without one.
    QRectF imageRect() const;

    // `text` with every run of white space (spaces, tabs, line breaks) shown as one space; the ends are
    // kept. Only the start of a long text is looked at: two lines never need more.
    static QString collapseWhitespace(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clipsChanged();
    void copyNewest();
    QRectF contentRect() const;

    Monitor& m_monitor;
    QString m_text;
    QImage m_image;
    QSize m_imageSize;
    bool m_isImage = false;
    bool m_isPlaceholder = true;
};

}  // namespace kovra
