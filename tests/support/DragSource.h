#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>

namespace kovra::test {

// The file drag of another X client: the x11 test program started again as the helper
// DragSourceHelper.DISABLED_DragAFile (so only that program's tests can use this). Its window covers
// (860, 600, 200, 100) of the screen; a left press on it starts a Qt drag of `file`, as a file manager
// does (or what `offer` says), and it says KOVRA-DRAG-READY, KOVRA-DRAG-STARTED and KOVRA-DRAG-DONE <copy|move|none> on its output.
class DragSource {
public:
    enum class Offer {
        urlAndText,  // the file's URL and its path as text: more than three X types, so Qt writes XdndTypeList
        urlOnly,     // the URL alone: three X types, no XdndTypeList
        noFile,      // one type of its own and no file: no XdndTypeList either
    };

    explicit DragSource(const QString& file, Offer offer = Offer::urlAndText);
    ~DragSource();
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    bool said(const QByteArray& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QByteArray output();

private:
    QProcess m_process;
    QByteArray m_output;
};

// The helper's side, run by DragSourceHelper.DISABLED_DragAFile: the variables that tell it what to drag.
inline constexpr const char* kDragFileVariable = "KOVRA_TEST_DRAG_FILE";
inline constexpr const char* kDragOfferVariable = "KOVRA_TEST_DRAG_OFFER";

}  // namespace kovra::test
