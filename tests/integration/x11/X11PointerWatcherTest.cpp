/*
 * Checks what the pointer watcher reports while XTest plays the hand: moves, left clicks and
 * drags, and whether a drag going on elsewhere carries files. The fixture stores each pointer
 * event in a list, and the tests search it by kind and position and compare indexes to check the
 * order. Drags come from two kinds of source. FakeDragSource lives in the test's own thread, so
 * its requests must be served between turns of the event loop, while test::DragSource is driven by
 * the pointer like a real program and reports in printed lines.
 */
#include "system/X11PointerWatcher.h"

#include "DragSource.h"
#include "Services.h"
#include "X11Probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kovra {
namespace {

using Kind = PointerEvent::Kind;

// Replies from xcb are allocated with malloc and belong to the caller, so they need free() and not
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Turns a name into its atom, making the atom if the server has none yet. It waits for the
// server's reply and gives XCB_ATOM_NONE when that fails.
xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Another X client that starts a drag: it takes the XdndSelection, may put a type list on its window, and
// answers (or refuses) requests for the dragged data the way it is told.
class FakeDragSource {
public:
    // What the source reveals and how it answers. The three are independent, so a case can make
    // them contradict each other, such as a list that names files and TARGETS that don't.
    struct Behaviour {
        std::vector<const char*> typeList;  // XdndTypeList on the source window; none when empty
        std::vector<const char*> targets;   // answer to TARGETS; refused when empty
        bool givesUriList = false;          // converts to text/uri-list
    };

    explicit FakeDragSource(Behaviour behaviour) : m_behaviour(std::move(behaviour))
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Never mapped and input-only: it exists just to own the selection and carry the type
        // list.
        xcb_create_window(m_connection, 0, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // With an empty list the property is not written at all, which differs from a property
        // with no entries.
        if (!m_behaviour.typeList.empty())
            setTypeList(m_behaviour.typeList);
        xcb_flush(m_connection);
    }

    // Replaces the whole list on the source window. It can be called after startDrag() too, to
    // play a source that writes its list late.
    void setTypeList(const std::vector<const char*>& types)
    {
        std::vector<xcb_atom_t> atoms;
        for (const char* type : types)
            atoms.push_back(intern(m_connection, type));
        // Format 32 with the number of atoms, not of bytes, as the length.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, intern(m_connection, "XdndTypeList"),
                            XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
        xcb_flush(m_connection);
    }

    // Closing the connection makes the server destroy the window and give up the selection, so the
    // drag ends with the object.
    ~FakeDragSource() { xcb_disconnect(m_connection); }

    // Takes the drag selection without any button or pointer move. Called again, it takes the
    // selection again, which has to count as a new drag.
    void startDrag()
    {
        xcb_set_selection_owner(m_connection, m_window, intern(m_connection, "XdndSelection"), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // Answers what the watcher asked so far.
    void serve()
    {
        // Polling doesn't block, so this returns as soon as no request is waiting. Each event is
        // the caller's to free.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit only marks events sent by another client and is masked off before
            // comparing.
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                answer(reinterpret_cast<xcb_selection_request_event_t*>(event));
            std::free(event);
        }
    }

    // Counts refused requests as well, so a test can tell that the watcher has asked at all.
    int requestsServed() const { return m_requests; }

private:
    void answer(const xcb_selection_request_event_t* request)
    {
        ++m_requests;
        // Stays XCB_ATOM_NONE unless one of the branches below writes data; in the notify event
        // that means the request is refused.
        xcb_atom_t property = XCB_ATOM_NONE;
        if (request->target == intern(m_connection, "TARGETS") && !m_behaviour.targets.empty()) {
            std::vector<xcb_atom_t> atoms;
            for (const char* type : m_behaviour.targets)
                atoms.push_back(intern(m_connection, type));
            // The data goes on the requestor's own window, under the property it named, and before
            // the notify event, which tells it to read there.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
            property = request->property;
        } else if (request->target == intern(m_connection, "text/uri-list") && m_behaviour.givesUriList) {
            // The length is taken with strlen, so the closing zero byte is not sent.
            const char list[] = "file:///tmp/report.pdf\r\n";
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                request->target, 8, uint32_t(std::strlen(list)), list);
            property = request->property;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(m_connection);
    }

    Behaviour m_behaviour;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    int m_requests = 0;
};

// Puts the pointer in a known state, then starts a watcher and records what it reports. Tests
// count, order and clear the events in m_events.
class X11PointerWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_TRUE(probe.isConnected());
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(probe.connection(), &xcb_test_id);
        ASSERT_TRUE(xtest && xtest->present) << "the X server lacks XTest";
        // Start from a known place with no button held.
        fakeButton(1, false);
        fakeButton(2, false);
        fakeButton(3, false);
        fakeMotion(10, 10);

        // Made only after the buttons are released and the pointer is placed.
        m_watcher = std::make_unique<X11PointerWatcher>();
        ASSERT_TRUE(m_watcher->isConnected()) << m_watcher->failure().toStdString();
        QObject::connect(m_watcher.get(), &PointerWatcher::pointerEvent,
                         [this](const PointerEvent& event) { m_events.push_back(event); });
    }

    void TearDown() override
    {
        // The watcher goes first, so the releases below are not recorded and nothing is added to
        // m_events during the cleanup.
        m_watcher.reset();
        // TearDown also runs after SetUp has failed, possibly for want of a connection.
        if (probe.isConnected()) {
            fakeButton(1, false);
            fakeButton(3, false);
        }
    }

    // XTest moves make raw events; a warp would not.
    void fakeMotion(int x, int y) { probe.movePointer(QPoint(x, y)); }

    // X counts the physical buttons: 1 is left, 2 middle, 3 right.
    void fakeButton(uint8_t button, bool isPress)
    {
        if (isPress)
            probe.pressButton(button);
        else
            probe.releaseButton(button);
    }

    void sync() { probe.sync(); }

    // Runs the event loop until `done` holds or three seconds pass.
    bool waitUntil(const std::function<bool()>& done, FakeDragSource* source = nullptr)
    {
        // The condition is tested before the deadline, so it gets at least one look, and one that
        // already holds returns true at once.
        const QDeadlineTimer deadline(3000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            // A FakeDragSource shares this thread. Unless it is served here, the watcher's
            // questions would stay unanswered until the time is up.
            if (source)
                source->serve();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Waits for an event of `kind` at `position`; returns its index or -1.
    int waitForEvent(Kind kind, QPointF position)
    {
        int found = -1;
        waitUntil([&] {
            // Searches from the start on each try, so an event recorded before the call is found
            // too, and the first match wins. The assignment inside the return stores the index and
            // is true for any index from 0 up.
            for (size_t i = 0; i < m_events.size(); ++i)
                if (m_events[i].kind == kind && m_events[i].position == position)
                    return (found = int(i)) >= 0;
            return false;
        });
        return found;
    }

    // Lets anything still under way arrive.
    void settle()
    {
        // Runs for the full 150 ms whatever happens; for checks that something does not come,
        // where there is no condition to wait for.
        const QDeadlineTimer deadline(150);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared before the watcher. The lambda that fills m_events belongs to the watcher's
    // connection, and TearDown ends that before the list is destroyed.
    test::X11Probe probe;
    std::unique_ptr<X11PointerWatcher> m_watcher;
    std::vector<PointerEvent> m_events;
};

TEST_F(X11PointerWatcherTest, MovesReportWhereThePointerIs)
{
    fakeMotion(100, 200);
    ASSERT_GE(waitForEvent(Kind::moved, QPointF(100, 200)), 0);
    fakeMotion(300, 400);
    const int index = waitForEvent(Kind::moved, QPointF(300, 400));
    ASSERT_GE(index, 0);
    EXPECT_FALSE(m_events[size_t(index)].isAnyButtonHeld);
    // The watcher's own state must agree with the last event it sent.
    EXPECT_EQ(m_watcher->position(), QPointF(300, 400));
    EXPECT_FALSE(m_watcher->isAnyButtonHeld());
}

TEST_F(X11PointerWatcherTest, LeftPressDragAndReleaseInOrder)
{
    fakeMotion(500, 500);
    fakeButton(1, true);
    const int down = waitForEvent(Kind::leftDown, QPointF(500, 500));
    ASSERT_GE(down, 0);
    EXPECT_TRUE(m_events[size_t(down)].isAnyButtonHeld);
    // The move that came before the press is reported before it.
    const int moved = waitForEvent(Kind::moved, QPointF(500, 500));
    ASSERT_GE(moved, 0);
    EXPECT_LT(moved, down);

    fakeMotion(520, 510);
    const int dragged = waitForEvent(Kind::leftDragged, QPointF(520, 510));
    ASSERT_GE(dragged, 0);
    EXPECT_TRUE(m_events[size_t(dragged)].isAnyButtonHeld);
    EXPECT_TRUE(m_watcher->isAnyButtonHeld());

    fakeButton(1, false);
    const int up = waitForEvent(Kind::leftUp, QPointF(520, 510));
    ASSERT_GE(up, 0);
    EXPECT_GT(up, dragged);
    EXPECT_FALSE(m_events[size_t(up)].isAnyButtonHeld);

    fakeMotion(530, 520);
    // With the button up again, the same motion is a plain move and no longer a drag.
    EXPECT_GE(waitForEvent(Kind::moved, QPointF(530, 520)), 0);
}

TEST_F(X11PointerWatcherTest, MovesWithTheRightOrMiddleButtonHeldAreNeitherMovesNorDrags)
{
    struct Case {
        const char* name;
        uint8_t button;
        int y;
    };
    // Each case has its own height, 300 or 350, so an event left over from the first can't match a
    // wait in the second.
    for (const Case& c : {Case{"right", 3, 300}, Case{"middle", 2, 350}}) {
        SCOPED_TRACE(c.name);
        fakeMotion(600, c.y);
        ASSERT_GE(waitForEvent(Kind::moved, QPointF(600, c.y)), 0);
        // Taken after the first move has arrived, so that move is already counted.
        const size_t before = m_events.size();
        fakeButton(c.button, true);
        fakeMotion(610, c.y);
        fakeMotion(620, c.y);
        settle();
        EXPECT_TRUE(m_watcher->isAnyButtonHeld());
        fakeButton(c.button, false);
        settle();
        // Nothing at all while it was held: no move, no drag, no click of the left button.
        EXPECT_EQ(m_events.size(), before);
        // The next plain move counts again, with nothing held.
        fakeMotion(630, c.y);
        const int moved = waitForEvent(Kind::moved, QPointF(630, c.y));
        ASSERT_GE(moved, 0);
        EXPECT_FALSE(m_events[size_t(moved)].isAnyButtonHeld);
    }
}

TEST_F(X11PointerWatcherTest, ALeftDragWithTheRightButtonAlsoHeldIsStillALeftDrag)
{
    fakeMotion(600, 400);
    fakeButton(1, true);
    ASSERT_GE(waitForEvent(Kind::leftDown, QPointF(600, 400)), 0);
    // From here two buttons are down; the left one decides what the motion is called.
    fakeButton(3, true);
    fakeMotion(615, 400);
    const int dragged = waitForEvent(Kind::leftDragged, QPointF(615, 400));
    ASSERT_GE(dragged, 0);
    EXPECT_TRUE(m_events[size_t(dragged)].isAnyButtonHeld);
    fakeButton(3, false);
    fakeButton(1, false);
    EXPECT_GE(waitForEvent(Kind::leftUp, QPointF(615, 400)), 0);
}

// Swaps the first and third button in the server's mapping and expects physical button 3 to give
// the left-button events.
TEST_F(X11PointerWatcherTest, LeftHandedMappingMakesTheRightHandButtonTheLeftOne)
{
    xcb_connection_t* connection = probe.connection();
    Reply<xcb_get_pointer_mapping_reply_t> current(
        xcb_get_pointer_mapping_reply(connection, xcb_get_pointer_mapping(connection), nullptr));
    ASSERT_TRUE(current);
    const uint8_t* map = xcb_get_pointer_mapping_map(current.get());
    // Copied, as the map lies inside the reply's memory and is needed again to restore the
    // mapping.
    const std::vector<uint8_t> normal(map, map + xcb_get_pointer_mapping_map_length(current.get()));
    ASSERT_GE(normal.size(), 3u);
    std::vector<uint8_t> swapped = normal;
    // Entry i holds the logical number of physical button i + 1. A usual map 1, 2, 3 becomes 3, 2,
    // 1, so button 3 then acts as button 1.
    std::swap(swapped[0], swapped[2]);
    Reply<xcb_set_pointer_mapping_reply_t> set(xcb_set_pointer_mapping_reply(
        connection, xcb_set_pointer_mapping(connection, uint8_t(swapped.size()), swapped.data()), nullptr));
    ASSERT_TRUE(set && set->status == XCB_MAPPING_STATUS_SUCCESS);
    fakeMotion(700, 300);
    ASSERT_GE(waitForEvent(Kind::moved, QPointF(700, 300)), 0);

    // XTest presses the physical button, as a hand would.
    fakeButton(3, true);
    // A failed wait gives -1 and does not end the test, so the release and the restoring below
    // still happen.
    const int down = waitForEvent(Kind::leftDown, QPointF(700, 300));
    fakeMotion(705, 300);
    const int dragged = waitForEvent(Kind::leftDragged, QPointF(705, 300));
    fakeButton(3, false);
    const int up = waitForEvent(Kind::leftUp, QPointF(705, 300));
    // The mapping belongs to the whole server, so it is put back before the results are checked.
    // Asking for the reply waits until the server has dealt with the request.
    std::free(xcb_set_pointer_mapping_reply(
        connection, xcb_set_pointer_mapping(connection, uint8_t(normal.size()), normal.data()), nullptr));
    EXPECT_GE(down, 0);
    // This also catches a drag that never came: -1 is not greater than the index of the press.
    EXPECT_GT(dragged, down);
    EXPECT_GT(up, dragged);
}

TEST_F(X11PointerWatcherTest, AFlurryOfMovesIsCoalescedAndEndsAtTheLastPlace)
{
    fakeMotion(50, 50);
    ASSERT_GE(waitForEvent(Kind::moved, QPointF(50, 50)), 0);
    // The starting move has arrived by now and must not count among the events of the flurry.
    m_events.clear();
    // Sent in one go, with no wait between them, from (51, 51) to (110, 110). The probe's own
    // method is left out here so that the moves can pile up.
    for (int i = 1; i <= 60; ++i)
        xcb_test_fake_input(probe.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, probe.root(), int16_t(50 + i),
                            int16_t(50 + i), 0);
    sync();
    ASSERT_GE(waitForEvent(Kind::moved, QPointF(110, 110)), 0);
    settle();
    // Fewer events than the 60 moves means that some were merged. The one place that must not be
    // lost is the last.
    EXPECT_LT(m_events.size(), 60u);
    EXPECT_EQ(m_events.back().position, QPointF(110, 110));
}

TEST_F(X11PointerWatcherTest, DragOfFilesNamedInTheTypeListCountsAndOffersFiles)
{
    const qint64 before = m_watcher->dragChangeCount();
    // This source refuses TARGETS and the file list, so only the type list can tell that there are
    // files.
    FakeDragSource source({{"text/plain", "text/uri-list", "text/x-moz-url", "application/x-kde"}, {}, false});
    source.startDrag();
    ASSERT_TRUE(waitUntil([&] { return m_watcher->dragChangeCount() == before + 1; }, &source));
    EXPECT_TRUE(waitUntil([&] { return m_watcher->dragHasFileURLs(); }, &source));
    // Time for the refusals to arrive: they must not overturn what the list said.
    settle();
    EXPECT_TRUE(m_watcher->dragHasFileURLs());

    // Each new drag moves the count, also from the same source.
    source.startDrag();
    EXPECT_TRUE(waitUntil([&] { return m_watcher->dragChangeCount() == before + 2; }, &source));
}

TEST_F(X11PointerWatcherTest, TypeListWrittenJustAfterTheDragStartsIsSeen)
{
    const qint64 before = m_watcher->dragChangeCount();
    // Refuses every question, so only the list can tell.
    FakeDragSource source({{}, {}, false});
    source.startDrag();
    ASSERT_TRUE(waitUntil([&] { return m_watcher->dragChangeCount() == before + 1; }, &source));
    // No list and no answers yet, so nothing speaks for files.
    EXPECT_FALSE(m_watcher->dragHasFileURLs());
    // Four types, because Xdnd carries up to three in the enter message itself and needs the list
    // only beyond that. "a" and "b" just fill it up.
    source.setTypeList({"text/uri-list", "text/plain", "a", "b"});
    EXPECT_TRUE(waitUntil([&] { return m_watcher->dragHasFileURLs(); }, &source));
}

// Each case pairs what the type list says with how the source answers, and the verdict must follow
// the better evidence. An answer to TARGETS beats the list, and an offer to convert to a file list
// counts only where TARGETS is refused.
TEST_F(X11PointerWatcherTest, DragSourcesAreAskedWhenTheirTypeListSaysNothing)
{
    struct Case {
        const char* name;
        FakeDragSource::Behaviour behaviour;
        bool hasFiles;
    };
    const Case cases[] = {
        {"text only, asks refused", {{"text/plain", "UTF8_STRING", "TEXT", "STRING"}, {}, false}, false},
        {"no type list, TARGETS name files", {{}, {"TARGETS", "text/uri-list", "text/plain"}, false}, true},
        {"no type list, TARGETS without files", {{}, {"TARGETS", "text/plain"}, true}, false},
        {"TARGETS refused, gives a file list", {{}, {}, true}, true},
        {"stale type list corrected by TARGETS", {{"text/uri-list", "a", "b", "c"}, {"TARGETS", "text/plain"}, false},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The watcher lives on through all cases, so the count is compared with its value at the
        // start of each.
        const qint64 before = m_watcher->dragChangeCount();
        FakeDragSource source(c.behaviour);
        source.startDrag();
        ASSERT_TRUE(waitUntil([&] { return m_watcher->dragChangeCount() == before + 1; }, &source));
        // Every question the watcher asks gets its answer, then the verdict stands.
        waitUntil([&] { return m_watcher->dragHasFileURLs() == c.hasFiles && source.requestsServed() > 0; }, &source);
        // Goes on serving for 200 ms, so that a late answer can still change the verdict before
        // the check. settle() would not do, as it leaves the source's requests unanswered.
        const QDeadlineTimer deadline(200);
        while (!deadline.hasExpired()) {
            source.serve();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(m_watcher->dragHasFileURLs(), c.hasFiles);
    }
}

// Runs real drags from a Qt program, with a probe area set in the watcher that the pointer's path
// ends in. The last case sets no area and relies on the type list.
TEST_F(X11PointerWatcherTest, QtDragsOfThreeTypesOrFewerTellTheirTypes)
{
    // Qt writes no type list for these and lists no TARGETS; it converts only for the time of its latest
    // XdndPosition, or for the present moment while the pointer is over no drop target. The probe learns
    // the types from the XdndEnter the source sends it, over a drop target or not.
    QTemporaryDir files;
    const QString path = files.filePath("notes.txt");
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    // The source's window covers (860, 600, 200, 100) and is a drop target itself; the rest is bare root.
    QList<QPoint> upAndAway;
    // From (960, 640) up to (1070, 200), drifting 5 pixels right for each 20 up. It enters the
    // desktop probe area at (1060, 240) and ends inside it.
    for (int y = 640; y >= 200; y -= 20)
        upAndAway << QPoint(960 + (640 - y) / 4, y);
    QList<QPoint> overTheSource;
    // From (962, 650) to (1040, 630), so it never leaves the source's window. The first point
    // inside the probe area is (1004, 639).
    for (int x = 962; x <= 1040; x += 6)
        overTheSource << QPoint(x, 650 - (x - 960) / 4);
    const QRectF probeOverTheSource(1000, 610, 50, 40);
    const QRectF probeOnTheDesktop(1030, 150, 100, 100);
    struct Case {
        const char* name;
        test::DragSource::Offer offer;
        QList<QPoint> path;
        QRectF probeArea;
        bool hasFiles;
    };
    const Case cases[] = {
        {"a file URL alone, into the probe on the bare desktop", test::DragSource::Offer::urlOnly, upAndAway,
         probeOnTheDesktop, true},
        {"a file URL alone, into the probe over a drop target", test::DragSource::Offer::urlOnly, overTheSource,
         probeOverTheSource, true},
        {"no file, into the probe on the bare desktop", test::DragSource::Offer::noFile, upAndAway,
         probeOnTheDesktop, false},
        {"no file, into the probe over a drop target", test::DragSource::Offer::noFile, overTheSource,
         probeOverTheSource, false},
        {"URL and text, with a type list", test::DragSource::Offer::urlAndText, upAndAway, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the drag starts. The empty rectangle of the last case also replaces the area
        // left by the case before.
        m_watcher->setDragProbeArea(c.probeArea);
        test::DragSource source(path, c.offer);
        ASSERT_TRUE(source.said("KOVRA-DRAG-READY"));
        // Read before the button goes down, so the drag can't already be part of it.
        const qint64 before = m_watcher->dragChangeCount();
        fakeMotion(960, 650);
        fakeButton(1, true);
        ASSERT_TRUE(source.said("KOVRA-DRAG-STARTED"));
        // Moving on at once, as a hand does, so the source is busy with the drag while it is asked.
        for (const QPoint& point : c.path) {
            fakeMotion(point.x(), point.y());
            // Gives the watcher a short turn after each move, so it works while the drag is under
            // way and not only once the path is done.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // No source is passed: this one answers through its own event loop.
        EXPECT_TRUE(waitUntil([&] { return m_watcher->dragChangeCount() == before + 1; }));
        if (c.hasFiles) {
            EXPECT_TRUE(waitUntil([&] { return m_watcher->dragHasFileURLs(); }));
            // Learnt while the pointer rests: the rules are told at once with a left drag where it is.
            EXPECT_TRUE(waitUntil([&] {
                // The last event must be a left drag at the path's end, though no motion follows
                // the answer.
                return !m_events.empty() && m_events.back().kind == Kind::leftDragged
                    && m_events.back().position == QPointF(c.path.back());
            }));
        }
        if (!c.probeArea.isEmpty()) {
            // Once told, the probe is out of the way of the drag, which goes on.
            EXPECT_TRUE(waitUntil([&] { return !m_watcher->isDragProbeShown(); }));
        }
        settle();
        // For the cases without files this is the real check: after the wait the answer must still
        // be no.
        EXPECT_EQ(m_watcher->dragHasFileURLs(), c.hasFiles);
        fakeButton(1, false);
        // The source has to finish its drag before the next case starts one from the same place.
        EXPECT_TRUE(source.said("KOVRA-DRAG-DONE")) << source.output().toStdString();
        EXPECT_FALSE(m_watcher->isDragProbeShown());
        // Later cases reuse these paths, so an old event at the same place could pass for a new
        // one.
        m_events.clear();
    }
}

}  // namespace
}  // namespace kovra
