/*
 * Lines up three buttons and turns their clicks into media commands for the monitor, while
 * setPlaying sets the look of the middle one from outside.
 */
#include "ui/tabs/TransportRow.h"

#include "model/Monitor.h"
#include "ui/tabs/TransportButton.h"

#include <QHBoxLayout>

namespace kovra {

TransportRow::TransportRow(Monitor& monitor, int spacing, qreal pixels, qreal playPixels, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_previous = new TransportButton(QStringLiteral("Previous"), QStringLiteral("backward.fill"), pixels, this);
    m_playPause = new TransportButton(QStringLiteral("Play"), QStringLiteral("play.fill"), playPixels, this);
    m_next = new TransportButton(QStringLiteral("Next"), QStringLiteral("forward.fill"), pixels, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (TransportButton* button : {m_previous, m_playPause, m_next})
        row->addWidget(button, 0, Qt::AlignVCenter);
    // The lambdas keep this pointer, so the monitor has to outlive the row; the connections end
    // with the row.
    Monitor* model = &monitor;
    connect(m_previous, &QAbstractButton::clicked, this, [model] { model->media(MediaRemote::Command::previous); });
    // Sends the same toggle whichever symbol is shown, and the click itself leaves the symbol
    // alone: it changes when setPlaying is called.
    connect(m_playPause, &QAbstractButton::clicked, this, [model] { model->media(MediaRemote::Command::toggle); });
    connect(m_next, &QAbstractButton::clicked, this, [model] { model->media(MediaRemote::Command::next); });
}

void TransportRow::setPlaying(bool isPlaying)
{
    if (isPlaying)
        m_playPause->set(QStringLiteral("Pause"), QStringLiteral("pause.fill"));
    else
        m_playPause->set(QStringLiteral("Play"), QStringLiteral("play.fill"));
}

}  // namespace kovra
