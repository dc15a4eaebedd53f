/*
 * Builds the dialog for one message and turns the string it closes with into a typed choice.
 * Buttons and label list both come from entriesFor, so the two cannot drift apart. An entry is
 * identified by its actionName, a reaction by "react:" and its name, and choiceOf reads these
 * strings back once show has awaited the closed dialog. A new action therefore has to be added to
 * entriesFor, to actionName and to the list in choiceOf together.
 */
#include "brenvoly_ui/chat/message_actions_dialog.h"

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/common/clamped_label.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using namespace ui;

namespace {

// More than three lines' worth of text at any width the dialog takes.
constexpr qsizetype kPreviewMaxUnits = 1024;

// One row of the dialog. When icon is set, build uses it and ignores glyph; otherwise the glyph is
// written before the label.
struct Entry {
    QString label;
    std::optional<ChatIcon> icon;
    QString glyph;
    QRgb color;
    bool bold;
    MessageAction action;
};

// The order of appending is the order on screen. Recall depends on the caller's answer alone, not
// on the message: a plain message with recall offered gives seven rows, a vapor message without it
// five.
QList<Entry> entriesFor(const Message& message, bool recallOffered) {
    QList<Entry> list{
        {QStringLiteral("Antworten"), ChatIcon::Reply, {}, colors::orange, true, MessageAction::reply},
        {QStringLiteral("Vapor-Antwort"), std::nullopt, QStringLiteral("⚡"), colors::cyan, false, MessageAction::vaporReply},
        {QStringLiteral("Kopieren"), ChatIcon::Copy, {}, colors::cyan, false, MessageAction::copy},
    };
    if (!message.isVapor()) {
        list.append({QStringLiteral("Weiterleiten"), ChatIcon::Forward, {}, colors::cyan, false, MessageAction::forward});
    }
    if (recallOffered) {
        list.append({QStringLiteral("↩ Zurückholen"), ChatIcon::Undo, {}, colors::green, true, MessageAction::recall});
    }
    list.append({QStringLiteral("Löschen"), ChatIcon::Bin, {}, colors::red, false, MessageAction::remove});
    list.append({QStringLiteral("Auswählen"), ChatIcon::Checklist, {}, colors::orange, false, MessageAction::select});
    return list;
}

// The names link a button with choiceOf, which compares against this same function, so a name may
// change here without touching either side. The empty string at the end is reached only by a value
// outside the enumeration.
const char* actionName(MessageAction a) {
    switch (a) {
    case MessageAction::reply: return "reply";
    case MessageAction::vaporReply: return "vaporReply";
    case MessageAction::copy: return "copy";
    case MessageAction::forward: return "forward";
    case MessageAction::recall: return "recall";
    case MessageAction::remove: return "remove";
    case MessageAction::select: return "select";
    }
    return "";
}

// The message text in at most three lines at whatever width the dialog gives it.
class ThreeLineLabel : public QLabel {
public:
    ThreeLineLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        // A peer's text, never markup.
        setTextFormat(Qt::PlainText);
        // The whole text stands only until the first resize cuts it to the real width.
        setText(full_);
    }
    // The height is three lines at any width, so a new cut in resizeEvent does not move the
    // widgets below. The 18 is the box style's padding of 8 and border of 1, above and below: a
    // line spacing of 17 gives 69.
    int heightForWidth(int) const override { return 3 * fontMetrics().lineSpacing() + 18; }
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Padding and border come off both sides, so a width of 300 leaves 282 for the text. The
        // floor of 40 keeps the width usable while the label is still very narrow.
        const int inner = std::max(40, width() - 2 * 8 - 2);
        setText(MessageActionsDialog::threeLines(full_, font(), inner));
        QLabel::resizeEvent(event);
    }

private:
    // The uncut text. Each resize cuts from it again; cutting the shown text instead would lose
    // words for good once the dialog grew wider.
    QString full_;
};

// Shared by the preview and the reaction buttons. It ends in a semicolon because both append
// further declarations to it.
QString boxStyle() {
    return QStringLiteral("background: %1; border: 1px solid %2; border-radius: 10px;")
        .arg(ui::cssRgb(colors::deepFill), ui::cssRgb(colors::border));
}

}  // namespace

// The text is bounded before it is laid out, so that the cost does not grow with the message.
// build passes a bounded text already, but this function is public and takes a text of any length.
QString MessageActionsDialog::threeLines(const QString& text, const QFont& font, int width) {
    return ClampedLabel::clampedLines(boundedText(text, kPreviewMaxUnits), font, width, 3);
}

QStringList MessageActionsDialog::entryLabels(const Message& message, bool recallOffered) {
    QStringList labels;
    for (const Entry& e : entriesFor(message, recallOffered)) {
        labels << e.label;
    }
    return labels;
}

GlassDialog* MessageActionsDialog::build(const Message& message, bool recallOffered) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The message text: at most three lines, ending in an ellipsis. Only its start is laid out
    // (a peer's text may be megabytes long); copying gives the whole text.
    const QString text = boundedText(messageDisplayText(message), kPreviewMaxUnits);
    auto* preview = new ThreeLineLabel(text, content);
    preview->setFont(AppTheme::baseFont(13));
    preview->setObjectName(QStringLiteral("messagePreview"));
    preview->setStyleSheet(boxStyle() + QStringLiteral(" padding: 8px; color: %1; font-size: 13px;")
                                            .arg(ui::cssRgb(colors::orange)));
    preview->setToolTip(ui::plainToolTip(text));
    column->addWidget(preview);
    column->addSpacing(12);
    auto* heading = new ui::PlainLabel(QStringLiteral("// Reagieren"), content);
    applyTextStyle(heading, TextStyle{colors::grey, 11, QFont::Normal});
    column->addWidget(heading);
    column->addSpacing(6);
    auto* reactions = new QHBoxLayout;
    reactions->setSpacing(8);
    for (const SignalReaction r : SignalReaction::values()) {
        auto* b = new QPushButton(r.emoji(), content);
        b->setObjectName(QStringLiteral("reaction_") + r.name());
        b->setToolTip(ui::plainToolTip(r.label()));
        b->setAccessibleName(r.label());
        b->setMinimumSize(AppTheme::minTouchTarget(), AppTheme::minTouchTarget());
        b->setStyleSheet(boxStyle() + QStringLiteral(" font-size: 22px; padding: 4px 10px; color: %1;")
                                          .arg(ui::cssRgb(colors::orange)));
        // The button does not know its dialog, which is created only at the end of build. The
        // click therefore climbs the parents to the nearest ModalOverlay and closes that; without
        // one it does nothing. The name is captured by value because r lasts for one turn of the
        // loop, and b as the context ends the connection together with the button.
        QObject::connect(b, &QPushButton::clicked, b, [b, name = r.name()] {
            for (QWidget* w = b->parentWidget(); w; w = w->parentWidget()) {
                if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
                    overlay->done(QStringLiteral("react:") + name);
                    return;
                }
            }
        });
        reactions->addWidget(b, 1);
    }
    column->addLayout(reactions);

    // The entries stand one below the other, aligned at the start.
    column->addSpacing(12);
    for (const Entry& e : entriesFor(message, recallOffered)) {
        QPushButton* b = GlassDialog::actionButton(e.label, ButtonStyle::Text, QString::fromLatin1(actionName(e.action)));
        b->setObjectName(QStringLiteral("action_") + QString::fromLatin1(actionName(e.action)));
        if (e.icon) {
            b->setIcon(chatIcon(*e.icon, QColor::fromRgba(e.color)));
            b->setIconSize(QSize(18, 18));
        } else {
            // The glyph becomes part of the button's text, as in "⚡ Vapor-Antwort".
            b->setText(e.glyph + QStringLiteral(" ") + e.label);
        }
        b->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; text-align: left; padding-left: 8px;")
                             .arg(ui::cssRgb(e.color), e.bold ? QStringLiteral("bold")
                                                                              : QStringLiteral("normal")));
        b->setMinimumHeight(40);
        // The button was made without a parent; as column is the layout of content, adding it here
        // makes content its parent.
        column->addWidget(b);
    }
    auto* dialog = new GlassDialog(QStringLiteral("Nachricht"), content, {}, colors::orange, Qt::AlignLeft);
    dialog->setAccessibleName(QStringLiteral("Nachricht"));
    return dialog;
}

// An invalid, empty or unknown value matches nothing and leaves both fields unset, so dismissed()
// is true for it.
MessageActionChoice MessageActionsDialog::choiceOf(const QVariant& result) {
    MessageActionChoice choice;
    const QString value = result.toString();
    if (value.startsWith(QLatin1String("react:"))) {
        for (const SignalReaction r : SignalReaction::values()) {
            // The prefix "react:" is six characters long, so mid(6) is the bare reaction name.
            if (value.mid(6) == r.name()) {
                choice.reaction = r;
            }
        }
        // Returns even when no reaction matched, so that such a value is not compared with the
        // action names.
        return choice;
    }
    for (MessageAction a : {MessageAction::reply, MessageAction::vaporReply, MessageAction::copy, MessageAction::forward,
                            MessageAction::recall, MessageAction::remove, MessageAction::select}) {
        if (value == QLatin1String(actionName(a))) {
            choice.action = a;
        }
    }
    return choice;
}

// The message is taken by value: the coroutine's frame then holds its own copy, and the caller's
// may go away while the dialog is open.
QCoro::Task<MessageActionChoice> MessageActionsDialog::show(QWidget* anchor, Message message, bool recallOffered) {
    const QVariant result = co_await GlassDialog::open(anchor, build(message, recallOffered));
    co_return choiceOf(result);
}

}  // namespace brenvoly
