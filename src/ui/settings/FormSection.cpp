/*
 * Builds grouped settings forms from plain Qt widgets and layouts. A section stacks a header, a
 * painted panel and a footer, and each added row becomes a child widget of the panel. The panel's
 * painting walks those same children to place the separators, so child order has to match layout
 * order. A page puts its sections in a scroll area above a stretch that has to stay last.
 */
#include "ui/settings/FormSection.h"

#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kovra {

namespace {

constexpr int kRowMinimumHeight = 30;
constexpr int kRowPadding = 10;

// The rounded panel behind a section's rows, with a hairline between rows that are shown.
class RowsPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::white(0.06));
        painter.drawPath(shapes::continuousRoundedRect(QRectF(rect()), 8));
        painter.setPen(QPen(theme::white(0.08), 1));
        bool first = true;
        // Children are kept in the order they were created, which is also the order rows are
        // appended to the layout. The list holds the panel's layout too, which the cast skips.
        for (QObject* child : children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (!row || row->isHidden())
                continue;
            // The line belongs to the top edge of each shown row except the first. With three rows
            // and the middle one hidden, only the third draws a line. The half pixel centres the
            // one-pixel pen on a pixel row, so the antialiased line stays sharp.
            if (!first)
                painter.drawLine(QPointF(kRowPadding, row->y() + 0.5), QPointF(width() - kRowPadding, row->y() + 0.5));
            first = false;
        }
    }
};

}  // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new QLabel(header, this);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setFont(theme::systemFont(12, QFont::DemiBold));
    m_header->setContentsMargins(4, 0, 0, 0);
    // An empty header is hidden, so the layout gives it neither height nor spacing.
    m_header->setVisible(!header.isEmpty());
    layout->addWidget(m_header);
    m_panel = new RowsPanel(this);
    m_rows = new QVBoxLayout(m_panel);
    m_rows->setContentsMargins(0, 2, 0, 2);
    m_rows->setSpacing(0);
    layout->addWidget(m_panel);
    m_footer = caption({}, this);
    m_footer->setContentsMargins(4, 0, 4, 0);
    m_footer->hide();
    layout->addWidget(m_footer);
}

// Adding the content to the row's layout makes the row its parent, so a caption made without a
// parent is owned from here on.
QWidget* FormSection::addRow(QWidget* content)
{
    auto* row = new QWidget(m_panel);
    row->setMinimumHeight(kRowMinimumHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadding, 3, kRowPadding, 3);
    layout->addWidget(content);
    m_rows->addWidget(row);
    return row;
}

QWidget* FormSection::addLabelledRow(const QString& label, QWidget* value)
{
    auto* row = new QWidget(m_panel);
    row->setMinimumHeight(kRowMinimumHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadding, 3, kRowPadding, 3);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    // The buddy ties the label to its value. It also makes Qt read an ampersand in the label as a
    // shortcut mark.
    name->setBuddy(value);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(value, 0, Qt::AlignVCenter);
    // Screen readers say a text's name: the value's own text, after the label it is related to.
    if (!qobject_cast<QLabel*>(value) && value->accessibleName().isEmpty())
        value->setAccessibleName(label);
    m_rows->addWidget(row);
    return row;
}

void FormSection::setFooter(const QString& text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

QLabel* FormSection::caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(theme::systemFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::secondaryText());
    label->setPalette(palette);
    return label;
}

FormPage::FormPage(QWidget* parent)
    : QWidget(parent)
{
    // The page has one scroll area filling it. Its content follows the viewport's width, so
    // wrapped captions reflow and only vertical scrolling is needed.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(20, 12, 20, 12);
    m_sections->setSpacing(16);
    // This stretch takes the spare height, which keeps short pages packed at the top.
    m_sections->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void FormPage::addSection(FormSection* section)
{
    // Inserting before the last item keeps the stretch at the end. The first section finds a count
    // of 1 and goes to index 0, the second finds 2 and goes to index 1.
    m_sections->insertWidget(m_sections->count() - 1, section);
}

}  // namespace kovra

namespace kovra {

void FormPage::setMargins(int horizontal, int vertical)
{
    m_sections->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

}  // namespace kovra
