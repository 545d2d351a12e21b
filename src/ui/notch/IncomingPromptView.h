#pragma once

#include "link/IncomingPrompt.h"

#include <QWidget>

#include <functional>

namespace kovra {

class ElidedLabel;
class PillButton;

// The phone's question in the notch: its title, a short summary (the file names, or what to compare for a
// pairing) and the answers Decline, Save to… (file offers only) and Accept. It only shows and forwards:
// `decide` gets the answer, `saveElsewhere` asks for another folder first. Every press is handed on.
class IncomingPromptView : public QWidget {
    Q_OBJECT
public:
    using Decide = std::function<void(bool accept)>;
    using SaveElsewhere = std::function<void()>;

    IncomingPromptView(const IncomingPrompt& prompt, Decide decide, SaveElsewhere saveElsewhere,
                       QWidget* parent = nullptr);

    // Another question in the same place.
    void setPrompt(const IncomingPrompt& prompt);
    const IncomingPrompt& prompt() const { return m_prompt; }

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* summaryLabel() const { return m_summary; }
    PillButton* declineButton() const { return m_decline; }
    PillButton* saveToButton() const { return m_saveTo; }
    PillButton* acceptButton() const { return m_accept; }

private:
    IncomingPrompt m_prompt;
    Decide m_decide;
    SaveElsewhere m_saveElsewhere;
    ElidedLabel* m_title;
    ElidedLabel* m_summary;
    PillButton* m_decline;
    PillButton* m_saveTo;
    PillButton* m_accept;
};

}  // namespace kovra
