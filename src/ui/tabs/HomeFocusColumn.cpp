/*
 * Shows a Pomodoro's phase, time left and progress in a narrow column with three buttons. The
 * buttons only call the Pomodoro; its signals and those of its settings run sync, which reads each
 * shown value afresh. No timer state is kept here, so the column also follows changes made
 * elsewhere.
 */
#include "ui/tabs/HomeFocusColumn.h"

#include "core/Pomodoro.h"
#include "core/Settings.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/SmallProgressBar.h"
#include "ui/looks/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kovra {

// The pomodoro is held by reference and must outlive the column, since clicks and sync use it.
HomeFocusColumn::HomeFocusColumn(Pomodoro& pomodoro, QWidget* parent) : QWidget(parent), m_pomodoro(pomodoro)
{
    setObjectName(QStringLiteral("homeFocusColumn"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    // This stretch and its twin at the end share the spare height, which keeps the content in the
    // vertical middle.
    column->addStretch(1);

    m_phase = new ElidedLabel(QString(), this);
    m_phase->setFont(theme::systemFont(kPhasePixels));
    m_phase->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_phase->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_phase->setPalette(secondary);
    column->addWidget(m_phase);

    m_time = new ElidedLabel(QString(), this);
    m_time->setFont(theme::monospacedDigitFont(kTimePixels, QFont::Bold));
    m_time->setAlignment(Qt::AlignCenter);
    // A day-long phase still fits the column: the digits shrink before they would be cut.
    m_time->setMinimumScale(0.5);
    column->addWidget(m_time);

    m_progress = new SmallProgressBar(this);
    column->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpacing);
    m_reset = new CircleButton(QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), false, 26, this);
    // The title and symbol given here last only until the sync at the end of the constructor,
    // which sets them from the running state.
    m_startPause = new CircleButton(QStringLiteral("Start"), QStringLiteral("play.fill"), true, 34, this);
    m_skip = new CircleButton(QStringLiteral("Skip"), QStringLiteral("forward.end.fill"), false, 26, this);
    buttons->addStretch(1);
    // The middle button is larger (34 against 26), so each is centred vertically to put their
    // middles on one line.
    for (CircleButton* button : {m_reset, m_startPause, m_skip})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_pomodoro.reset(); });
    connect(m_startPause, &QAbstractButton::clicked, this, [this] {
        // The timer is asked at the moment of the click, so one connection serves both actions and
        // does not depend on the title shown.
        if (m_pomodoro.isRunning())
            m_pomodoro.pause();
        else
            m_pomodoro.start();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_pomodoro.skip(); });

    // The loop variable has a single type, so signals can join this list only if their signatures
    // match; one with other parameters needs its own connect.
    for (auto changed : {&Pomodoro::phaseChanged, &Pomodoro::remainingChanged, &Pomodoro::isRunningChanged,
                         &Pomodoro::completedFocusChanged})
        connect(&m_pomodoro, changed, this, &HomeFocusColumn::sync);
    connect(&m_pomodoro.defaults(), &Settings::changed, this, &HomeFocusColumn::sync);
    // Fills the labels for the first time; it must come after the widgets are created, because
    // sync writes to them.
    sync();
}

QString HomeFocusColumn::phaseLine(const Pomodoro& pomodoro)
{
    // `done` is shown one higher so that the count starts at 1: with done 0 and rounds 4 the line
    // ends in "1/4", with done 1 in "2/4".
    const PomodoroCycle cycle = pomodoro.cycle();
    return pomodoro.phase().title() + QStringLiteral(" \u00b7 ") + QString::number(cycle.done + 1) + QLatin1Char('/')
        + QString::number(cycle.rounds);
}

void HomeFocusColumn::sync()
{
    m_phase->setText(phaseLine(m_pomodoro));
    m_time->setText(m_pomodoro.timeText());
    m_progress->setFraction(m_pomodoro.progress());
    // Read once for both title and symbol, so the two cannot disagree.
    const bool running = m_pomodoro.isRunning();
    m_startPause->setTitle(running ? QStringLiteral("Pause") : QStringLiteral("Start"));
    m_startPause->setSymbol(running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
}

}  // namespace kovra
