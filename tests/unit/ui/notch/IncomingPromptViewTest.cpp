#include "ui/notch/IncomingPromptView.h"

#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

namespace kovra {
namespace {

IncomingPrompt offer(QStringList names)
{
    IncomingPrompt prompt;
    prompt.batch = QStringLiteral("b-1");
    for (const QString& name : names)
        prompt.files.append({QStringLiteral("id-") + name, name, 1000});
    return prompt;
}

IncomingPrompt pairing()
{
    return IncomingPrompt{QStringLiteral("s-9"), {}, QStringLiteral("123456")};
}

QStringList shownButtons(const IncomingPromptView& view)
{
    QStringList texts;
    for (const PillButton* button : {view.declineButton(), view.saveToButton(), view.acceptButton()})
        if (!button->isHidden())
            texts << button->text();
    return texts;
}

TEST(IncomingPromptViewTest, AFileOfferHasThreeAnswersAndAPairingTwo)
{
    IncomingPromptView view(offer({QStringLiteral("a.txt")}), {}, {});
    EXPECT_EQ(shownButtons(view), (QStringList{"Decline", "Save to\u2026", "Accept"}));
    EXPECT_EQ(view.saveToButton()->accessibleName(), "Save to\u2026");
    EXPECT_EQ(view.acceptButton()->toolTip(), "Save to Downloads/KovraLink");
    EXPECT_EQ(view.titleLabel()->text(), "Your phone wants to send a file \u00B7 1 KB");

    view.setPrompt(pairing());
    EXPECT_EQ(shownButtons(view), (QStringList{"Decline", "Accept"}));
    EXPECT_EQ(view.acceptButton()->toolTip(), "Save to Downloads/KovraLink");
    EXPECT_EQ(view.titleLabel()->text(), "A phone wants to pair \u00B7 code 123456");
    EXPECT_EQ(view.summaryLabel()->text(), "Accept only if your phone shows the same code.");
    EXPECT_TRUE(view.summaryLabel()->toolTip().isEmpty());
}

TEST(IncomingPromptViewTest, EveryPressIsHandedOnAtOnce)
{
    QStringList answers;
    IncomingPromptView view(
        offer({QStringLiteral("a.txt")}), [&](bool accept) { answers << (accept ? "accept" : "decline"); },
        [&] { answers << "elsewhere"; });
    view.acceptButton()->click();
    view.acceptButton()->click();
    view.saveToButton()->click();
    view.declineButton()->click();
    EXPECT_EQ(answers, (QStringList{"accept", "accept", "elsewhere", "decline"}));
    EXPECT_TRUE(view.acceptButton()->isEnabled());
}

TEST(IncomingPromptViewTest, FileNamesShowAsThemselvesNeverAsMarkup)
{
    const QStringList names{QStringLiteral("<img src=x>.png"), QStringLiteral("Q&A <b>notes</b>.txt"),
                            QStringLiteral("two\nlines.txt")};
    IncomingPromptView view(offer(names), {}, {});
    ElidedLabel* summary = view.summaryLabel();
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_EQ(summary->text(), names.join(QStringLiteral(", ")));
    // The tooltip lists every name, one per line, exactly as sent.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(summary->toolTip()).toPlainText(),
              "<img src=x>.png\nQ&A <b>notes</b>.txt\ntwo\nlines.txt");
    EXPECT_FALSE(summary->toolTip().contains("<img"));
    EXPECT_FALSE(summary->toolTip().contains("<b>"));
}

TEST(IncomingPromptViewTest, ALongSummaryIsCutInTheMiddleOfItsSecondLine)
{
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << QStringLiteral("holiday-photo-from-the-beach-number-%1-final-version.jpeg").arg(i);
    IncomingPromptView view(offer(names + QStringList{QStringLiteral("x"), QStringLiteral("y")}), {}, {});
    view.resize(400, 200);
    ElidedLabel* summary = view.summaryLabel();
    EXPECT_EQ(summary->maxLines(), 2);
    const QStringList lines = summary->shownLines(300);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
    // The end survives the cut in the middle.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" and 2 more")));
}

}  // namespace
}  // namespace kovra
