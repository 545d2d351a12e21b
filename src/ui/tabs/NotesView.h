#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

namespace kovra {

class Card;
class ElidedLabel;
class Monitor;
class PillButton;
class ProgressSpinner;

// The Notes tab of the open notch: the note in a plain-text editor on a card, and under it a status line
// (where the note is kept, or why the last AI refine failed) with Undo, Copy and Refine with AI. While the
// editor has the keyboard the notch is pinned open.
class NotesView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 8;
    static constexpr qreal kEditorCardPadding = 6;
    static constexpr qreal kEditorFontPixels = 12;
    static constexpr qreal kPlaceholderInset = 5;
    static constexpr qreal kStatusSpacing = 6;
    static constexpr qreal kStatusFontPixels = 10;

    explicit NotesView(Monitor& monitor, QWidget* parent = nullptr);
    ~NotesView() override;

    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* placeholder() const { return m_placeholder; }
    ElidedLabel* statusLine() const { return m_status; }
    PillButton* undoButton() const { return m_undo; }
    PillButton* copyButton() const { return m_copy; }
    PillButton* refineButton() const { return m_refine; }
    ProgressSpinner* spinner() const { return m_spinner; }
    Card* editorCard() const { return m_editorCard; }

    // The last refine's failure, shown in the status line until the next refine starts.
    const std::optional<QString>& error() const { return m_error; }
    // Whether the editor has the keyboard.
    bool isFocused() const { return m_focused; }

    // The status line when no error shows: where the notes file is kept.
    static QString storageText(const QString& notesFile);

    // Refine with AI: rewrites the note through the AI tool without blocking; the text it replaces
    // becomes what Undo brings back.
    void refine();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNote();
    void takeEditorText();
    void setError(std::optional<QString> error);
    void setFocused(bool focused);
    void updateStatus();
    void updateButtons();
    void placeSpinner();

    Monitor& m_monitor;
    bool m_focused = false;
    std::optional<QString> m_error;

    Card* m_editorCard = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    ElidedLabel* m_status = nullptr;
    PillButton* m_undo = nullptr;
    PillButton* m_copy = nullptr;
    PillButton* m_refine = nullptr;
    ProgressSpinner* m_spinner = nullptr;
};

}  // namespace kovra
