/*
 * Lays out the tab once and then redraws all of it from the timer. A button click only calls the
 * Pomodoro object; the widgets change when its signals come back to sync, which reads the phase,
 * progress, time, cycle and running state afresh. The view keeps no timer state of its own, so
 * there is nothing here that could drift from the timer.
 */
#include "ui/tabs/PomodoroView.h"

#include "core/Pomodoro.h"
#include "core/Settings.h"
#include "ui/looks/Card.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/RoundDots.h"
#include "ui/looks/Theme.h"
#include "ui/tabs/FocusRing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kovra {

PomodoroView::PomodoroView(Pomodoro& pomodoro, QWidget* parent) : QWidget(parent), m_pomodoro(pomodoro)
{
    setObjectName(QStringLiteral("pomodoroTab"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    m_card = new Card(kCardPadding, this);
    // The ring's stroke reaches past its square into the padding and the spacing beside it, as a stroke
    // does; everything else keeps the card's padding.
    const int padding = int(kCardPadding);
    const int overhang = FocusRing::kOverhang;
    // The right margin keeps the full 14, as the ring sits at the left. With an overhang of 3, for
    // example, the margins would be 11, 11, 14 and 11, and the row spacing 17 instead of 20.
    m_card->setContentsMargins(padding - overhang, padding - overhang, padding, padding - overhang);
    auto* row = new QHBoxLayout(m_card);
    row->setSpacing(kSpacing - overhang);

    m_ring = new FocusRing(m_card);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);

    auto* side = new QVBoxLayout;
    // Gives back at top and bottom what the card's margins gave up, so the text and buttons still
    // keep 14 from the card's edge.
    side->setContentsMargins(0, overhang, 0, overhang);
    side->setSpacing(10);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    m_title = new QLabel(m_card);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme::systemFont(kTitlePixels, QFont::DemiBold));
    heading->addWidget(m_title, 0, Qt::AlignLeft);
    m_dots = new RoundDots(m_card);
    heading->addWidget(m_dots, 0, Qt::AlignLeft);
    side->addLayout(heading);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_startPause = new CircleButton(QStringLiteral("Start"), QStringLiteral("play.fill"), true, kButtonSize, m_card);
    m_reset = new CircleButton(QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), false, kButtonSize,
                               m_card);
    m_skip = new CircleButton(QStringLiteral("Skip"), QStringLiteral("forward.end.fill"), false, kButtonSize, m_card);
    for (CircleButton* button : {m_startPause, m_reset, m_skip})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    side->addLayout(buttons);
    row->addLayout(side);
    row->addStretch(1);

    frame->addWidget(m_card);
    frame->addStretch(1);

    // The timer is asked at the moment of the click, not the button's label, so the click follows
    // the real state.
    connect(m_startPause, &QAbstractButton::clicked, this, [this] {
        if (m_pomodoro.isRunning())
            m_pomodoro.pause();
        else
            m_pomodoro.start();
    });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_pomodoro.reset(); });
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_pomodoro.skip(); });

    // One loop can connect these because the four signals have the same pointer type; a signal
    // with other parameters needs its own connect. If one action sends several of them, sync just
    // runs again with the current values.
    for (auto changed : {&Pomodoro::phaseChanged, &Pomodoro::remainingChanged, &Pomodoro::isRunningChanged,
                         &Pomodoro::completedFocusChanged})
        connect(&m_pomodoro, changed, this, &PomodoroView::sync);
    // The rounds and lengths are read as the view redraws; a change in the settings window shows at once.
    connect(&m_pomodoro.defaults(), &Settings::changed, this, &PomodoroView::sync);
    // The signals report changes only, so the first fill has to be made here.
    sync();
}

void PomodoroView::sync()
{
    const QString title = m_pomodoro.phase().title();
    m_ring->set(m_pomodoro.progress(), m_pomodoro.timeText(), title);
    m_title->setText(title);
    const PomodoroCycle cycle = m_pomodoro.cycle();
    m_dots->set(cycle.done, cycle.rounds);
    const bool running = m_pomodoro.isRunning();
    // Title and symbol name what a click will do, not the present state: a running timer shows
    // Pause.
    m_startPause->setTitle(running ? QStringLiteral("Pause") : QStringLiteral("Start"));
    m_startPause->setSymbol(running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
}

}  // namespace kovra
