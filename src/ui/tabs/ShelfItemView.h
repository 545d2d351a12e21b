#pragma once

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>

class QMimeData;

namespace kovra {

class CircleButton;
class Monitor;
class Thumbnails;
class Workspace;

// One file on the shelf: its thumbnail (or the file's icon until there is one, or for good) with a send
// button on the corner, and its name elided in the middle. It drags out as the file's URL, opens with a
// double-click, shows its full path as help, and has a context menu. The file on disk is never moved.
class ShelfItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kPictureSize{70, 56};
    static constexpr qreal kPictureRadius = 6;
    static constexpr qreal kSpacing = 4;
    static constexpr qreal kNameFontPixels = 10;
    static constexpr qreal kSendDiameter = 20;
    static constexpr qreal kSendInset = 2;

    // Asks `thumbnails` (when given) for the file's thumbnail at once.
    ShelfItemView(const QString& path, Monitor& monitor, Workspace* workspace, Thumbnails* thumbnails,
                  QWidget* parent = nullptr);

    QString path() const { return m_path; }
    // The thumbnail once made; null before and for files without one.
    const QImage& preview() const { return m_preview; }
    CircleButton* sendButton() const { return m_send; }
    // Where the picture is drawn, and the name as drawn now.
    QRectF pictureRect() const;
    QString shownName() const;

    // The drag of this file as it would start now (its data, for tests).
    QMimeData* makeDragData() const;

    // The height of every tile: the picture, the spacing and one line of the name.
    static int tileHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void previewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void startDrag();
    QPixmap dragPixmap() const;

    QString m_path;
    Monitor& m_monitor;
    Workspace* m_workspace;
    QImage m_preview;
    QIcon m_icon;
    CircleButton* m_send;
    std::optional<QPoint> m_pressedAt;
};

}  // namespace kovra
