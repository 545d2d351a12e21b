/*
 * Puts a phone's offer or pairing question to the user and passes the answer on through two
 * callbacks. The constructor creates, connects and lays out the labels and buttons once, then
 * calls setPrompt, which fills in what depends on the question, so a later question reuses the
 * same widgets. The answer is not remembered here and the view does not close itself; that is left
 * to the owner of the callbacks.
 */
#include "ui/notch/IncomingPromptView.h"

#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/PlainToolTip.h"
#include "ui/looks/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kovra {

namespace {

PillButton* pill(const QString& text, QWidget* parent)
{
    auto* button = new PillButton(text, QString(), parent);
    button->setAccessibleName(text);
    return button;
}

}  // namespace

IncomingPromptView::IncomingPromptView(const IncomingPrompt& prompt, Decide decide, SaveElsewhere saveElsewhere,
                                       QWidget* parent)
    : QWidget(parent)
    , m_decide(std::move(decide))
    , m_saveElsewhere(std::move(saveElsewhere))
    , m_title(new ElidedLabel(QString(), this))
    , m_summary(new ElidedLabel(QString(), this))
    , m_decline(pill(QStringLiteral("Decline"), this))
    , m_saveTo(pill(QStringLiteral("Save to\u2026"), this))
    , m_accept(pill(QStringLiteral("Accept"), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_title->setObjectName(QStringLiteral("promptTitle"));
    m_title->setFont(theme::systemFont(12, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    m_summary->setObjectName(QStringLiteral("promptSummary"));
    m_summary->setFont(theme::systemFont(11));
    m_summary->setMaxLines(2);
    // Cutting in the middle keeps both the beginning and the end of a long summary readable.
    m_summary->setElideMode(Qt::ElideMiddle);
    m_summary->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, theme::secondaryText());
    m_summary->setPalette(secondary);

    m_accept->setToolTip(QStringLiteral("Save to Downloads/KovraLink"));
    // The press is handed on at once; what a second answer does is the phone link's business.
    connect(m_decline, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so each callback is tested first; without one the
        // button does nothing.
        if (m_decide)
            m_decide(false);
    });
    connect(m_saveTo, &QAbstractButton::clicked, this, [this] {
        if (m_saveElsewhere)
            m_saveElsewhere();
    });
    connect(m_accept, &QAbstractButton::clicked, this, [this] {
        if (m_decide)
            m_decide(true);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_decline);
    buttons->addWidget(m_saveTo);
    buttons->addWidget(m_accept);
    buttons->addStretch(1);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(m_title);
    stack->addWidget(m_summary);
    stack->addLayout(buttons);
    stack->addStretch(1);

    setPrompt(prompt);
}

void IncomingPromptView::setPrompt(const IncomingPrompt& prompt)
{
    m_prompt = prompt;
    m_title->setText(prompt.title());
    m_summary->setText(prompt.summary());
    // Stays empty for a pairing, so the names of an earlier offer do not linger in the tooltip.
    QStringList names;
    if (!prompt.isPairing())
        for (const LinkProtocol::Offer& file : prompt.files)
            names << file.name;
    m_summary->setToolTip(plainToolTip(names.join(QLatin1Char('\n'))));
    // A hidden widget takes no room in its layout, so for a pairing Decline and Accept close up
    // and stay centred between the two stretches.
    m_saveTo->setVisible(!prompt.isPairing());
}

}  // namespace kovra
