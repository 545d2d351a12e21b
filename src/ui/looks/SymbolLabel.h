#pragma once

#include <QString>
#include <QWidget>

namespace kovra {

class ElidedLabel;

// A symbol of the icon table drawn alone, `pixels` wide, in the widget's foreground colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(const QString& symbol = {}, qreal pixels = 12, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    qreal pixels() const { return m_pixels; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_pixels;
};

// A label of a symbol and a line of plain text beside it: the alert line, the battery level, the toast.
// The text elides (or first shrinks, see ElidedLabel) when space runs out.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent = nullptr);

    QString symbol() const;
    void setSymbol(const QString& symbol);
    QString text() const;
    void setText(const QString& text);

    SymbolView* symbolView() const { return m_symbol; }
    ElidedLabel* label() const { return m_label; }

private:
    SymbolView* m_symbol;
    ElidedLabel* m_label;
};

}  // namespace kovra
