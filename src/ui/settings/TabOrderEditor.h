#pragma once

#include "core/NotchTab.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QPropertyAnimation;
class QVariantAnimation;

namespace kovra {

class Settings;

// The notch tabs' order and visibility in the settings: a bar of the visible tabs' icons and a list of
// all six tabs with a drag handle and a switch each. Dragging a handle or an icon rewrites `tabOrder` as
// the pointer moves; the arrow keys on a focused handle or icon move it one place.
class TabOrderEditor : public QWidget {
    Q_OBJECT
public:
    // A press-and-drag source with the open hand as its pointer; a real button so it takes focus and
    // carries an accessible name.
    class DragSource : public QAbstractButton {
    public:
        struct Hooks {
            std::function<void()> began;
            std::function<void(QPointF translation)> moved;
            std::function<void()> ended;
            std::function<void(int step)> stepped;  // arrow keys: -1 or +1
        };
        DragSource(Qt::Orientation orientation, Hooks hooks, QWidget* parent);
        bool isDragging() const { return m_dragging; }
        // How far it has come in (0: not at all, 1: whole): entering and leaving, it grows from its centre
        // and fades in, and shrinks and fades out.
        qreal appearance() const { return m_appearance; }
        void setAppearance(qreal value);

    protected:
        void mousePressEvent(QMouseEvent* event) override;
        void mouseMoveEvent(QMouseEvent* event) override;
        void mouseReleaseEvent(QMouseEvent* event) override;
        void keyPressEvent(QKeyEvent* event) override;

    private:
        Qt::Orientation m_orientation;
        Hooks m_hooks;
        std::optional<QPointF> m_pressedAt;
        bool m_dragging = false;
        qreal m_appearance = 1;
    };

    static constexpr int kBarHeight = 40;
    static constexpr int kBarPadding = 12;
    static constexpr int kIconSize = 26;

    explicit TabOrderEditor(Settings& settings, QWidget* parent = nullptr);

    // The label of a tab's row in the list.
    static QString rowLabel(NotchTab tab);

    QWidget* bar() const { return m_bar; }
    QWidget* list() const { return m_list; }
    QWidget* row(NotchTab tab) const { return m_rows.value(tab); }
    DragSource* handle(NotchTab tab) const { return m_handles.value(tab); }
    DragSource* icon(NotchTab tab) const { return m_icons.value(tab); }
    QCheckBox* toggle(NotchTab tab) const { return m_toggles.value(tab); }
    std::optional<NotchTab> draggingRow() const { return m_dragging; }
    std::optional<NotchTab> draggingIcon() const { return m_barDragging; }

    // Rows and icons at their places for the stored order and visibility (the drag's shift included).
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<NotchTab> order() const;
    QList<NotchTab> visible() const;
    int enabledCount() const;
    bool isShown(NotchTab tab) const;
    void store(const QList<NotchTab>& order);
    void syncToggles();
    void place(QWidget* widget, const QPoint& at, bool animated);
    // Brings a bar icon in or takes it out, growing or shrinking when `animated`.
    void appear(DragSource* icon, bool shown, bool animated);

    void rowBegan(NotchTab tab);
    void rowMoved(NotchTab tab, double dragY);
    void rowEnded();
    void iconBegan(NotchTab tab);
    void iconMoved(NotchTab tab, double barDx);
    void iconEnded();

    Settings& m_settings;
    QWidget* m_bar = nullptr;
    QWidget* m_list = nullptr;
    QHash<NotchTab::Case, QWidget*> m_rows;
    QHash<NotchTab::Case, DragSource*> m_handles;
    QHash<NotchTab::Case, DragSource*> m_icons;
    QHash<NotchTab::Case, QCheckBox*> m_toggles;
    QHash<QWidget*, QPropertyAnimation*> m_moves;
    QHash<QWidget*, QVariantAnimation*> m_appearances;

    std::optional<NotchTab> m_dragging;
    int m_dragStart = 0;
    double m_dragY = 0;
    std::optional<NotchTab> m_barDragging;
    int m_barStart = 0;
    double m_barDx = 0;
};

}  // namespace kovra
