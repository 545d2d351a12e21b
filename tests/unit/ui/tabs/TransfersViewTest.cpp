/*
 * Hands transfer rows to a TransfersView, directly through setRows() or by way of a
 * LiveTransferBoard it follows, and checks the rows shown, the count of the rest, the cancel
 * buttons and the drawn bar. Buttons are found by accessible name and pressed with real mouse
 * events; the callback given to the view records the reported ids in a list. Rows carry fixed
 * times, so rate and time left come out the same on every run.
 */
#include "ui/tabs/TransfersView.h"

#include "transfer/LiveTransferBoard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = TransferRow::Clock;

const QString cancelName = QStringLiteral("Cancel this transfer");

// The two times lie 2 s apart, which fixes the rate: 500'000 bytes done means 250 KB/s. A row
// counts as finished once done reaches size, so an empty file (0 of 0) is finished from the start.
TransferRow makeRow(const QString& id, qint64 done, qint64 size, bool sending = true)
{
    const Clock::time_point t = Clock::time_point{} + 100s;
    return TransferRow{id, id + ".bin", size, sending, TransferRow::viaChunks, 0, done, t, t + 2s, done >= size};
}

// isVisibleTo() asks whether a button would show if the view did, so a button hidden within its
// row is left out even though it still exists.
QList<QAbstractButton*> cancelButtons(const QWidget& view)
{
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == cancelName && button->isVisibleTo(&view))
            buttons << button;
    }
    return buttons;
}

// A button emits its click on the release, after a press inside it. sendEvent() delivers at once,
// so the cancel callback has already run when this returns.
void clickWithMouse(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

struct TransfersViewTest : ::testing::Test {
    TransfersViewTest()
        : view(std::make_unique<TransfersView>([this](const QString& id) { cancelled << id; }))
    {
        view->resize(400, 200);
        view->show();
    }

    // Declared before the view, whose callback writes to it, and therefore destroyed after it.
    QStringList cancelled;
    std::unique_ptr<TransfersView> view;
};

TEST_F(TransfersViewTest, ShowsTheFirstTwoRowsAndCountsTheRest)
{
    struct Case {
        int rows;
        QStringList shown;
        QString more;
    };
    // At most two rows are shown and the rest is counted: 5 rows give 5 - 2 = 3 more. The same
    // view takes every case, so it must also grow correctly from the previous one.
    const Case cases[] = {
        {0, {}, ""},
        {1, {"r0"}, ""},
        {2, {"r0", "r1"}, ""},
        {3, {"r0", "r1"}, "and 1 more"},
        {5, {"r0", "r1"}, "and 3 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        QList<TransferRow> rows;
        for (int i = 0; i < c.rows; ++i)
            rows << makeRow(QStringLiteral("r%1").arg(i), 1, 10);
        view->setRows(rows);
        EXPECT_EQ(view->shownIds(), c.shown);
        EXPECT_EQ(view->moreText(), c.more);
        EXPECT_EQ(cancelButtons(*view).size(), c.shown.size());
    }
}

TEST_F(TransfersViewTest, CancelButtonReportsItsRowAndFinishedRowsHaveNone)
{
    view->setRows({makeRow("a", 1, 10), makeRow("b", 2, 10)});
    const QList<QAbstractButton*> buttons = cancelButtons(*view);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->toolTip(), cancelName);
    clickWithMouse(buttons[1]);
    EXPECT_EQ(cancelled, QStringList({"b"}));

    // Row "a" had a button a moment ago and must lose it on finishing; "empty" never gets one, as
    // 0 of 0 is already finished.
    view->setRows({makeRow("a", 10, 10), makeRow("empty", 0, 0)});
    EXPECT_TRUE(cancelButtons(*view).isEmpty()) << "finished rows cannot be cancelled";
}

TEST_F(TransfersViewTest, CancelThatRemovesTheRowAtOnceIsSafe)
{
    // The coordinator removes the row inside the cancel call, which redraws the view from within the
    // pressed button's own click.
    LiveTransferBoard board;
    view = std::make_unique<TransfersView>([&](const QString& id) {
        cancelled << id;
        board.remove(id);
    });
    view->resize(400, 200);
    view->show();
    // From here on the rows come from the board. No events are processed before the checks, so
    // every board change must reach the view directly.
    view->follow(&board);
    board.update("a", "a.bin", 100, true, TransferRow::viaChunks, 10);
    board.update("b", "b.bin", 100, false, TransferRow::viaStream, 10);
    board.update("c", "c.bin", 100, false, TransferRow::viaStream, 10);
    EXPECT_EQ(view->moreText(), "and 1 more");

    clickWithMouse(cancelButtons(*view).front());
    EXPECT_EQ(cancelled, QStringList({"a"}));
    // The third row moves up into the freed place, and the count of the rest disappears.
    EXPECT_EQ(view->shownIds(), QStringList({"b", "c"}));
    EXPECT_EQ(view->moreText(), "");
    // Carries out any pending deleteLater() now, as no event loop runs here. The two remaining
    // rows must still have their buttons afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(cancelButtons(*view).size(), 2);
}

TEST_F(TransfersViewTest, RowsKeepTheirWidgetAcrossUpdates)
{
    view->setRows({makeRow("a", 1, 10), makeRow("b", 1, 10)});
    const QList<QAbstractButton*> before = cancelButtons(*view);
    // Both order and progress change, so rows have to be matched by id rather than by position.
    view->setRows({makeRow("b", 5, 10), makeRow("a", 7, 10)});
    const QList<QAbstractButton*> after = cancelButtons(*view);
    ASSERT_EQ(after.size(), 2);
    // Compared as sets, since the swap may change the order in which the buttons are found; only
    // their identity counts.
    EXPECT_EQ(QSet<QAbstractButton*>(after.begin(), after.end()), QSet<QAbstractButton*>(before.begin(), before.end())) << "a progress update must not replace a button under the pointer";
    EXPECT_EQ(view->shownIds(), QStringList({"b", "a"}));
}

TEST_F(TransfersViewTest, RowExposesItsTextsToAssistiveTechnology)
{
    TransferRow row = makeRow("a", 500'000, 1'000'000, false);
    row.name = QStringLiteral("<b>not bold</b>.txt");
    view->setRows({row});
    QWidget* rowView = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (child->accessibleName() == row.name)
            rowView = child;
    }
    ASSERT_NE(rowView, nullptr) << "the file name is given as it is, never as markup";
    // Units are steps of 1000. Half of 1 MB in 2 s is 250 KB/s, and the other 500 KB at that rate
    // takes 2 s more.
    EXPECT_EQ(rowView->accessibleDescription(),
              "50% \u00B7 From phone \u00B7 chunks \u00B7 500 KB of 1 MB \u00B7 250 KB/s \u00B7 2 s left");
}

TEST_F(TransfersViewTest, BarFillsToTheRowsFraction)
{
    view->setRows({makeRow("a", 25, 100)});
    // Lets the layout settle, so that the row has its final size before the image is made to
    // match.
    QApplication::processEvents();
    QWidget* rowView = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (child->accessibleName() == "a.bin")
            rowView = child;
    }
    ASSERT_NE(rowView, nullptr);
    // Over the notch's black, as it is shown.
    QImage image(rowView->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background, which would otherwise paint over the
    // black.
    rowView->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int width = rowView->width();
    // Look down a column for white: the filled bar at a fifth of the width (clear of the name), only the
    // dim track and the grey detail line at half of it.
    auto brightIn = [&](int x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) > 230)
                return true;
        }
        return false;
    };
    // The row is 25% done: a fifth of the width (20%) falls inside the filled part, half of it
    // (50%) well beyond.
    EXPECT_TRUE(brightIn(width / 5));
    EXPECT_FALSE(brightIn(width / 2));
}

}  // namespace
}  // namespace kovra
