#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kovra {

// One section of a grouped form: a small header, its rows on a rounded panel with a thin line between
// neighbouring rows, and an optional footer caption.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // Adds a row holding `content`; the row is returned so it can be hidden with what it holds.
    QWidget* addRow(QWidget* content);
    // A row of a label on the left and `value` on the right, which the label is for. A text shown as the
    // value (a QLabel) is read out by its own text; any other value's accessible name is the label unless
    // it has one already.
    QWidget* addLabelledRow(const QString& label, QWidget* value);
    void setFooter(const QString& text);

    QLabel* headerLabel() const { return m_header; }
    QLabel* footerLabel() const { return m_footer; }

    // A caption: plain text in the small secondary style, wrapped.
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);

private:
    QLabel* m_header = nullptr;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footer = nullptr;
};

// The page of a settings tab: sections one under the other, scrolling when they are taller than the
// window; its own background is left clear so the window's backdrop shows through.
class FormPage : public QWidget {
    Q_OBJECT
public:
    explicit FormPage(QWidget* parent = nullptr);

    void addSection(FormSection* section);
    // Room around the sections; a window sized to its content asks for less.
    void setMargins(int horizontal, int vertical);

private:
    QVBoxLayout* m_sections = nullptr;
};

}  // namespace kovra
