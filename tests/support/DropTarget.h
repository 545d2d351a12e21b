#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRect>

#include <chrono>

namespace kovra::test {

// Another X client that takes drops through XDND: the x11 test program started again as the helper
// DropTargetHelper.DISABLED_TakeDrops (so only that program's tests can use this). Its window covers
// kDropTargetFrame of the screen and accepts any drag that carries URLs, as a file manager does. It says
// KOVRA-DROP-READY, then for each drop KOVRA-DROP-ACTION <copy|move|link> and KOVRA-DROP-URIS followed by
// the text/uri-list it received, line breaks as spaces.
class DropTarget {
public:
    DropTarget();
    ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    bool said(const QByteArray& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QByteArray output();

private:
    QProcess m_process;
    QByteArray m_output;
};

inline constexpr QRect kDropTargetFrame(1300, 600, 300, 200);

}  // namespace kovra::test
