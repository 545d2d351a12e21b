#pragma once

#include <QLabel>
#include <QStringList>

#include <memory>
#include <vector>

class QTextLayout;

namespace kovra {

// A label for text that may be too long for its place: always plain text, never a mnemonic, on at most
// `maxLines` lines, the last one elided with `elideMode`. On one line it may first shrink its font down
// to `minimumScale` of its size before eliding. Line breaks and control characters in the text (a file
// name may hold them) show as spaces. The full text stays the label's text and accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    ~ElidedLabel() override;

    void setText(const QString& text);

    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);
    qreal minimumScale() const { return m_minimumScale; }
    void setMinimumScale(qreal scale);

    // The lines as drawn at `width`, and the font they are drawn in.
    QStringList shownLines(int width) const;
    QStringList shownLines() const { return shownLines(contentsRect().width()); }
    QFont fittedFont(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

    // The text on one line: line breaks, tabs and other control characters become spaces.
    static QString oneLine(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int lineHeight() const;

    int m_maxLines = 1;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    qreal m_minimumScale = 1;
    // The lines last drawn, laid out, and the width they were made for (-1: none). Fitting, eliding and
    // shaping are too slow to repeat for every frame of a fade or a moving notch.
    int m_paintedWidth = -1;
    std::vector<std::unique_ptr<QTextLayout>> m_paintedLines;
};

}  // namespace kovra
