/*
 * Shows up to two transfers as hand-painted rows, with a text below that counts the rest. Data
 * comes in through setRows, either directly or from a board by way of follow; setRows matches the
 * new rows to the existing row views by id, then reuses, creates or drops views and puts them in
 * order. Each row view keeps its own copy of its row and of the cancel callback, and calls that
 * with the row's id when its button is clicked. The size constants are shared by painting, button
 * placement and size hints, which have to agree.
 */
#include "ui/tabs/TransfersView.h"

#include "transfer/LiveTransferBoard.h"
#include "ui/looks/KeyboardFocus.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kovra {

namespace {

// Lead: switch these looks to the shared theme, icon table and CircleButton once they are merged.
QColor white(qreal opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

const QColor secondaryText = white(0.55);

QFont textFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// Material Design icon font glyphs for the symbols this view shows.
QString glyph(const QString& symbol)
{
    static const QHash<QString, char16_t> glyphs{
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},  // check_circle
        {QStringLiteral("arrow.up.circle"), 0xf182},        // arrow_circle_up
        {QStringLiteral("arrow.down.circle"), 0xf181},      // arrow_circle_down
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},      // cancel
    };
    const auto found = glyphs.constFind(symbol);
    // An unknown symbol gives an empty string, so paintSymbol draws nothing for it.
    return found == glyphs.constEnd() ? QString() : QString(QChar(*found));
}

void paintSymbol(QPainter& painter, const QRectF& box, const QString& symbol, int pixels, const QColor& color)
{
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixels);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, glyph(symbol));
    painter.restore();
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    // Half the shorter side, so a fill narrower than the bar is high gets a radius of half its
    // width.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// File names come from the phone or the disk: keep them on one line whatever they hold.
QString oneLine(QString text)
{
    // One character is swapped for one space, so the length stays the same and a line break in a
    // name becomes a space.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

constexpr int lineSpacing = 6;
constexpr int stackSpacing = 5;
constexpr int iconPixels = 16;
constexpr int buttonSide = 18;
constexpr int minimumSpacer = 8;
constexpr int barHeight = 5;

const QString cancelHelp = QStringLiteral("Cancel this transfer");

// The "xmark.circle.fill" icon button of a row, drawn plain.
class TransferCancelButton : public QAbstractButton {
public:
    explicit TransferCancelButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setAccessibleName(cancelHelp);
        setToolTip(cancelHelp);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Asks for a repaint when the pointer enters or leaves, which the brighter look in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setFixedSize(buttonSide, buttonSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool lit = isDown() || underMouse() || showsKeyboardFocus(*this);
        paintSymbol(painter, rect(), QStringLiteral("xmark.circle.fill"), iconPixels, white(lit ? 0.9 : 0.6));
    }
};

}  // namespace

// One transfer: icon, name, progress and cancel button; the progress bar; the detail line.
class TransferRowView : public QWidget {
public:
    TransferRowView(TransfersView::Cancel cancel, QWidget* parent)
        : QWidget(parent)
        , m_cancel(std::move(cancel))
        , m_button(new TransferCancelButton(this))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(m_button, &QAbstractButton::clicked, this, [this] {
            // Copy first: the callback may remove this row and, with it, this view.
            const QString id = m_row.id;
            // An empty std::function throws when called, so a row built without a callback ignores
            // the click.
            if (m_cancel)
                m_cancel(id);
        });
    }

    const QString& id() const { return m_row.id; }

    void setRow(const TransferRow& row)
    {
        m_row = row;
        // A finished row offers no cancelling; paintEvent tests the same flag and gives the
        // button's space to the text.
        m_button->setVisible(!row.finished);
        m_button->setAccessibleDescription(oneLine(row.name));
        setAccessibleName(oneLine(row.name));
        setAccessibleDescription(row.progressText() + QStringLiteral(" \u00B7 ") + row.detail());
        placeButton();
        update();
    }

    QSize sizeHint() const override { return {300, rowHeight()}; }
    QSize minimumSizeHint() const override { return {120, rowHeight()}; }

protected:
    void resizeEvent(QResizeEvent*) override { placeButton(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int top = firstLineHeight();
        // The right edge of the space still free, moved left as items are placed. At a width of
        // 300, with an unfinished transfer and a progress text 30 wide, it goes from 300 to 276
        // and then to 226, which leaves the name 204 from its start at 22.
        qreal right = width();
        if (!m_row.finished)
            right -= buttonSide + lineSpacing;

        paintSymbol(painter, QRectF(0, 0, iconPixels, top), m_row.iconName(), iconPixels, Qt::white);

        const QFont bodyFont = textFont(13);
        const QFontMetrics body(bodyFont);
        painter.setFont(bodyFont);
        painter.setPen(Qt::white);
        // DejaVu Sans draws every digit at one width, so the percentage does not jitter.
        const QString progress = m_row.progressText();
        const int progressWidth = body.horizontalAdvance(progress);
        painter.drawText(QRectF(right - progressWidth, 0, progressWidth, top), Qt::AlignVCenter | Qt::AlignRight,
                         progress);
        right -= progressWidth + lineSpacing + minimumSpacer + lineSpacing;

        const qreal nameLeft = iconPixels + lineSpacing;
        // In a very narrow row the free space can turn negative; the name then gets no width.
        const int nameWidth = std::max(0, int(right - nameLeft));
        const QString name = body.elidedText(oneLine(m_row.name), Qt::ElideMiddle, nameWidth);
        painter.drawText(QRectF(nameLeft, 0, nameWidth, top), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         name);

        const QRectF track(0, top + stackSpacing, width(), barHeight);
        painter.setPen(Qt::NoPen);
        painter.fillPath(capsule(track), white(0.15));
        const qreal filled = track.width() * m_row.fraction();
        if (filled > 0)
            painter.fillPath(capsule(QRectF(track.left(), track.top(), filled, barHeight)), Qt::white);

        const QFont detailFont = textFont(11);
        const QFontMetrics detail(detailFont);
        const qreal detailTop = track.bottom() + stackSpacing;
        painter.setFont(detailFont);
        painter.setPen(secondaryText);
        painter.drawText(QRectF(0, detailTop, width(), detail.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         detail.elidedText(m_row.detail(), Qt::ElideRight, width()));
    }

private:
    // Height of the tallest thing on the first line; the text, the icon and the button are centred
    // in it.
    static int firstLineHeight()
    {
        return std::max({QFontMetrics(textFont(13)).height(), iconPixels, buttonSide});
    }

    // Adds up the same pieces in the order paintEvent draws them, so a change to the painted lines
    // has to be made here as well, or the detail line no longer fits.
    static int rowHeight()
    {
        return firstLineHeight() + stackSpacing + barHeight + stackSpacing + QFontMetrics(textFont(11)).height();
    }

    // The button is in no layout, so it has to be moved by hand whenever the width changes.
    void placeButton()
    {
        m_button->move(width() - buttonSide, (firstLineHeight() - buttonSide) / 2);
    }

    TransfersView::Cancel m_cancel;
    TransferRow m_row;
    QAbstractButton* m_button;
};

TransfersView::TransfersView(Cancel cancel, QWidget* parent)
    : QWidget(parent)
    , m_cancel(std::move(cancel))
    , m_layout(new QVBoxLayout(this))
    , m_more(new QLabel(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_more->setTextFormat(Qt::PlainText);
    m_more->setFont(textFont(11));
    QPalette palette = m_more->palette();
    palette.setColor(QPalette::WindowText, secondaryText);
    m_more->setPalette(palette);
    m_more->hide();
    // The count stays the last item; setRows inserts the row views in front of it.
    m_layout->addWidget(m_more, 0, Qt::AlignHCenter);
}

void TransfersView::setRows(const QList<TransferRow>& rows)
{
    const qsizetype shown = std::min<qsizetype>(rows.size(), 2);
    QList<TransferRowView*> views;
    for (qsizetype i = 0; i < shown; ++i) {
        const TransferRow& row = rows[i];
        // Rows keep their view by id, so a button being pressed is not replaced under the pointer.
        auto existing = std::find_if(m_rowViews.begin(), m_rowViews.end(),
                                     [&](TransferRowView* view) { return view->id() == row.id; });
        TransferRowView* view = nullptr;
        if (existing != m_rowViews.end()) {
            view = *existing;
            // Taken out of the old list, so one view is never used for two rows, and what is left
            // there after the loop are the views whose rows are no longer shown.
            m_rowViews.erase(existing);
        } else {
            view = new TransferRowView(m_cancel, this);
        }
        view->setRow(row);
        views.append(view);
    }
    for (TransferRowView* gone : std::as_const(m_rowViews)) {
        m_layout->removeWidget(gone);
        // deleteLater acts only once control is back in the event loop, so the row is hidden right
        // away.
        gone->hide();
        // Later: this may run inside that row's own cancel button.
        gone->deleteLater();
    }
    m_rowViews = views;
    for (qsizetype i = 0; i < m_rowViews.size(); ++i) {
        // Removing the view and inserting it at index i gives a kept view its new place when the
        // order has changed.
        m_layout->removeWidget(m_rowViews[i]);
        m_layout->insertWidget(int(i), m_rowViews[i]);
        m_rowViews[i]->show();
    }

    // With 5 rows, two are shown and the text reads "and 3 more".
    if (rows.size() >= 3) {
        m_more->setText(QStringLiteral("and ") + QString::number(rows.size() - 2) + QStringLiteral(" more"));
        m_more->show();
    } else {
        m_more->clear();
        m_more->hide();
    }
    updateGeometry();
}

void TransfersView::follow(const LiveTransferBoard* board)
{
    setRows(board->rows());
    // With this view as the context, the connection ends when either the view or the board is
    // destroyed, so the captured pointers are not used after that.
    connect(board, &LiveTransferBoard::rowsChanged, this, [this, board] { setRows(board->rows()); });
}

QStringList TransfersView::shownIds() const
{
    QStringList ids;
    for (const TransferRowView* view : m_rowViews)
        ids << view->id();
    return ids;
}

QString TransfersView::moreText() const
{
    // isHidden looks at the label's own state, so the text is returned even while the view is not
    // on screen.
    return m_more->isHidden() ? QString() : m_more->text();
}

}  // namespace kovra
