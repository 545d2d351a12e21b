#pragma once

#include <QWidget>

class QLabel;

namespace kovra {

class ClipList;
class Monitor;
class PillButton;
class SymbolLabel;

// The Clipboard tab of the open notch: a header with the count ("4 copied", or "Clipboard"), "Show all" /
// "Show less" from four entries and "Clear"; under it the three newest entries, or all of them while the
// history is expanded (the notch grows tall then), or a hint while nothing was copied. Follows the model's
// history and its expanded flag as they change.
class ClipboardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;
    // Rows listed while the history is folded.
    static constexpr qsizetype kFoldedRows = 3;
    // From this many entries the history can be expanded.
    static constexpr qsizetype kExpandableFrom = 4;

    explicit ClipboardView(Monitor& monitor, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    PillButton* expandButton() const { return m_expand; }
    PillButton* clearButton() const { return m_clear; }
    ClipList* list() const { return m_list; }
    SymbolLabel* emptyLabel() const { return m_empty; }

private:
    void sync();

    Monitor& m_monitor;
    QLabel* m_title;
    PillButton* m_expand;
    PillButton* m_clear;
    ClipList* m_list;
    SymbolLabel* m_empty;
};

}  // namespace kovra
