#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace kovra {

class HomeFocusColumn;
class HomeNoteTile;
class MusicColumn;
class Monitor;

// The Home tab: up to three columns side by side, each behind its own setting: the music column (all
// the free width), the compact focus timer (150 wide) and the note tile (at most 190 wide beside the music
// column, else all the free width), with a divider before every column that follows another. With all
// three off, a line says so. Follows the settings and the note as they change.
class HomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 14;
    static constexpr int kNoteWidthBesideMusic = 190;

    explicit HomeView(Monitor& monitor, QWidget* parent = nullptr);

    // Shown while `showNowPlaying` is on.
    MusicColumn* musicColumn() const { return m_music; }
    HomeFocusColumn* focusColumn() const { return m_focus; }
    HomeNoteTile* noteTile() const { return m_note; }
    // The dividers shown now, left to right.
    QList<QWidget*> shownDividers() const;
    QLabel* allOffMessage() const { return m_allOff; }

private:
    void sync();

    Monitor& m_monitor;
    QHBoxLayout* m_row = nullptr;
    MusicColumn* m_music = nullptr;
    QWidget* m_dividerBeforeFocus = nullptr;
    HomeFocusColumn* m_focus = nullptr;
    QWidget* m_dividerBeforeNote = nullptr;
    HomeNoteTile* m_note = nullptr;
    QLabel* m_allOff = nullptr;
    // Centre the focus column when nothing else takes the free width.
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
};

}  // namespace kovra
