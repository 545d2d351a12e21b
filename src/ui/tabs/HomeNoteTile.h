#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QStringList>

namespace kovra {

// The Home tab's note tile: "Notes", the start of the note (at most five lines, or "Nothing written yet")
// and "Click to edit", top-left aligned. The whole tile is one button; a click leads to the Notes tab.
// The note is drawn as plain text, exactly as stored.
class HomeNoteTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;
    static constexpr int kSpacing = 6;
    static constexpr qreal kNotePixels = 12;
    static constexpr qreal kHintPixels = 10;
    static constexpr int kPreferredWidth = 190;

    explicit HomeNoteTile(QWidget* parent = nullptr);

    void setNote(const QString& note);
    QString note() const { return m_note; }

    // The note's lines as drawn `width` wide in `font`: its own line breaks and wrapping kept, at most
    // `maxLines`, the last one ending in "…" when more follows. Empty note: "Nothing written yet".
    static QStringList shownLines(const QString& note, const QFont& font, qreal width, int maxLines = kMaxLines);
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont headingFont() const;
    QFont noteFont() const;
    QFont hintFont() const;

    QString m_note;
};

}  // namespace kovra
