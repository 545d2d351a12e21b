#pragma once

#include "ui/tabs/TransfersView.h"

#include <QHash>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace kovra {

class LiveTransferBoard;
class Monitor;
class PillButton;
class ShelfItemView;
class SymbolLabel;
class Thumbnails;
class Workspace;

// The Shelf tab of the open notch: "N on the shelf" with "Send all to phone", a row of file tiles that
// scrolls sideways, and the running transfers under it; with an empty shelf only the drop hint. Follows
// the model's shelf as it changes; a tile that stays on the shelf keeps its thumbnail.
class ShelfView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kTileSpacing = 12;

    struct Services {
        Workspace* workspace = nullptr;
        Thumbnails* thumbnails = nullptr;
        const LiveTransferBoard* transfers = nullptr;
        TransfersView::Cancel cancelTransfer;
    };

    ShelfView(Monitor& monitor, Services services, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    PillButton* sendAllButton() const { return m_sendAll; }
    SymbolLabel* emptyLabel() const { return m_empty; }
    TransfersView* transfersView() const { return m_transfers; }
    QScrollArea* tileArea() const { return m_area; }
    // The tiles, in shelf order.
    QList<ShelfItemView*> tiles() const;

private:
    void sync();

    Monitor& m_monitor;
    Services m_services;
    QWidget* m_content;
    QLabel* m_title;
    PillButton* m_sendAll;
    QScrollArea* m_area;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    TransfersView* m_transfers;
    SymbolLabel* m_empty;
    QHash<QString, ShelfItemView*> m_tiles;
};

}  // namespace kovra
