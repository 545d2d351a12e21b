#pragma once

#include "transfer/TransferRow.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace kovra {

class LiveTransferBoard;
class TransferRowView;

// The running transfers: the first two rows of the board, each with its progress and a cancel button,
// and "and N more" under them when there are more. Shown in the notch's transfer mode and on the shelf.
class TransfersView : public QWidget {
    Q_OBJECT
public:
    using Cancel = std::function<void(const QString& id)>;

    // `cancel` gets the id of the row whose cancel button was pressed.
    explicit TransfersView(Cancel cancel, QWidget* parent = nullptr);

    void setRows(const QList<TransferRow>& rows);
    // Shows the board's rows now and whenever they change.
    void follow(const LiveTransferBoard* board);

    // The ids of the rows shown, in order, and the text under them (empty when there is none).
    QStringList shownIds() const;
    QString moreText() const;

private:
    Cancel m_cancel;
    QVBoxLayout* m_layout = nullptr;
    QList<TransferRowView*> m_rowViews;
    QLabel* m_more = nullptr;
};

}  // namespace kovra
