/*
 * Builds the modal dialogs that concern a chat peer, plus the prompt and the result list of a
 * message search. Each dialog is a coroutine that assembles its widgets, wraps them in an
 * OverlayDialog over the anchor, opens it and suspends on its result. Controls inside end that
 * wait through closeWith or a GlassDialog action button, and the QVariant handed over is the
 * answer. Where text is expected, a QVariant holding a QString means an answer and any other type
 * means that the user backed out. Small helpers beside them turn a profile, a date or a hit count
 * into display text.
 */
#include "desktop/ui/peer_dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/common/clamped_label.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/interest_chips.h"
#include "shared/api/file_upload_service_base.h"
#include "brenvoly_ui/common/plain_label.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

using namespace ui;

namespace {

// A rounded surface that holds one dialog's column.
QFrame* dialogSurface(const QString& name, int radius) {
    auto* frame = new QFrame;
    frame->setObjectName(name);
    // The selector names this one object because QLabel derives from QFrame: a bare QFrame rule
    // would put the background and border on each label inside as well. The object name set above
    // must therefore stay equal to the first argument. The three-argument arg() fills %1 to %3 in
    // one pass, which leaves %4 for the radius.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(name, ui::cssRgb(colors::surface), ui::cssRgb(colors::border))
                             .arg(radius));
    return frame;
}

QLabel* styledLabel(const QString& text, const TextStyle& style, Qt::Alignment align = Qt::AlignCenter) {
    auto* l = new ui::PlainLabel(text);
    // Names, trust labels and interests come from other people, so markup in them has to appear as
    // typed characters and not be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    l->setWordWrap(true);
    applyTextStyle(l, style);
    return l;
}

// Ends the dialog around the given widget and hands the value to the coroutine waiting on the
// overlay's result. The overlay is looked up at the moment of the call, which lets buttons be
// connected before their overlay exists. Outside an overlay the call does nothing.
void closeWith(QWidget* inside, const QVariant& value) {
    if (ModalOverlay* overlay = ModalOverlay::of(inside)) overlay->done(value);
}

}  // namespace

// Reduces a profile to what the dialog displays, so that showUserProfile needs no optional
// profile. Without a profile the struct's own defaults are returned. A profile that has neither
// trust level nor label yields level 0, the seedling and "Neu".
PeerDialogs::ProfileValues PeerDialogs::profileValues(const std::optional<UserProfile>& profile) {
    ProfileValues v;
    if (!profile) return v;
    v.level = profile->trustLevel.value_or(0);
    // Level 3 and above give the tree, exactly 2 the herb, and everything below 2 the seedling,
    // including 0 for a missing level.
    v.emoji = v.level >= 3 ? QStringLiteral("🌳") : v.level == 2 ? QStringLiteral("🌿") : QStringLiteral("🌱");
    // The server's texts, as far as the dialog shows them.
    v.label = boundedText(profile->trustLabel.value_or(QStringLiteral("Neu")), kShownLineMaxUnits);
    if (profile->moodSongLabel) v.moodSongLabel = boundedText(*profile->moodSongLabel, kShownLineMaxUnits);
    // The full number is kept although the loop below copies at most kProfileInterests entries, so
    // the dialog still knows the total after the cut.
    v.interestCount = profile->interests.size();
    for (qsizetype i = 0; i < std::min(v.interestCount, kProfileInterests); ++i) {
        v.interests << boundedText(profile->interests.at(i), kShownLineMaxUnits);
    }
    return v;
}

// Resolves to true only when the report button was pressed. The close button and OK both pass
// false, and an empty QVariant converts to false too. The texts are taken by value because the
// coroutine outlives the call expression that started it; references to temporaries would dangle
// after the suspension.
QCoro::Task<bool> PeerDialogs::showUserProfile(QWidget* anchor, QString userName, bool online, QString peerJid,
                                               ProfileValues values) {
    userName = boundedText(userName, kShownLineMaxUnits);
    QFrame* frame = dialogSurface(QStringLiteral("userProfileDialog"), 12);
    frame->setFixedWidth(360);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(10);
    auto* close = new QToolButton;
    close->setIcon(AppIcons::icon(AppIcon::Close, colors::grey));
    close->setToolTip(QStringLiteral("Schließen"));
    close->setAccessibleName(QStringLiteral("Schließen"));
    AppTheme::setButtonStyle(close, ButtonStyle::Icon);
    QObject::connect(close, &QToolButton::clicked, close, [close] { closeWith(close, false); });
    column->addWidget(close, 0, Qt::AlignRight);
    AvatarTile::Options o;
    o.size = 96;
    o.name = userName;
    o.background = online ? withOpacity(colors::orange, 0.2) : QColor::fromRgba(colors::border);
    o.foreground = QColor::fromRgba(online ? colors::orange : colors::grey);
    auto* avatar = new AvatarTile(o);
    avatar->setFixedSize(96, 96);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* name = styledLabel(userName, TextStyle{colors::orange, 22, QFont::Bold});
    name->setObjectName(QStringLiteral("profileName"));
    column->addWidget(name);
    // Shows only the part before the first "@": "a@b/c" becomes "@a". A text without that
    // character is shown whole, up to the length limit.
    column->addWidget(styledLabel(QStringLiteral("@") + boundedText(peerJid.section(QLatin1Char('@'), 0, 0), kShownLineMaxUnits),
                                  AppTheme::bodySmall()));
    auto* status = styledLabel((online ? QStringLiteral("● Online") : QStringLiteral("● Offline")),
                               TextStyle{online ? colors::green : colors::grey, 13, QFont::Normal});
    status->setObjectName(QStringLiteral("profileStatus"));
    column->addWidget(status);
    auto* trust = styledLabel(values.emoji + QStringLiteral("  Stufe ") + QString::number(values.level) +
                                  QStringLiteral(": ") + values.label,
                              TextStyle{colors::green, 14, QFont::Normal});
    trust->setObjectName(QStringLiteral("profileTrust"));
    // Appended to the label's present style sheet, since setStyleSheet replaces the whole sheet
    // and would drop whatever was set there before.
    trust->setStyleSheet(trust->styleSheet() +
                         QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 8px;").arg(ui::cssRgb(colors::green)));
    column->addWidget(trust);
    if (values.moodSongLabel) {
        auto* song = styledLabel(QStringLiteral("🎵 ") + *values.moodSongLabel, TextStyle{colors::yellow, 13, QFont::Normal});
        song->setObjectName(QStringLiteral("profileMoodSong"));
        column->addWidget(song);
    }
    if (!values.interests.isEmpty()) {
        const QString chipCss = QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 2px 6px;").arg(ui::cssRgb(colors::orange));
        // The values come from the caller, so the list is capped again here, and the total is
        // raised to at least the list's size. With three interests and a count left at 0, the
        // total passed on is 3.
        auto* chips = new InterestChips(values.interests.mid(0, kProfileInterests), std::max(values.interestCount, values.interests.size()),
                                        [&chipCss](const QString& interest) {
                                            QLabel* chip = styledLabel(interest, TextStyle{colors::orange, 11, QFont::Normal});
                                            // A chip stays on one line; styledLabel turns wrapping
                                            // on by default.
                                            chip->setWordWrap(false);
                                            chip->setStyleSheet(chip->styleSheet() + chipCss);
                                            return chip;
                                        });
        chips->setObjectName(QStringLiteral("profileInterests"));
        column->addWidget(chips);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"));
    AppTheme::setButtonStyle(ok, ButtonStyle::Filled);
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] { closeWith(ok, false); });
    column->addWidget(ok);
    auto* report = new QPushButton(AppIcons::icon(AppIcon::Signal, colors::red), QStringLiteral("Nutzer melden"));
    AppTheme::setButtonStyle(report, ButtonStyle::Text);
    report->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::red)));
    QObject::connect(report, &QPushButton::clicked, report, [report] { closeWith(report, true); });
    column->addWidget(report);
    auto* overlay = new OverlayDialog(anchor, frame);
    overlay->open();
    const QVariant result = co_await overlay->result();
    co_return result.toBool();
}

// Resolves to the trimmed reason, or to nullopt when the dialog closes without one. The dialog
// stays open, with the text kept, while the reason is blank or canSend refuses. The caller does
// the actual sending.
QCoro::Task<std::optional<QString>> PeerDialogs::showReportDialog(QWidget* anchor, QString userName,
                                                                  std::function<bool()> canSend) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reportDialogContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(styledLabel(QStringLiteral("Deine Meldung geht an die Moderation. Nachrichteninhalte bleiben "
                                                 "Ende-zu-Ende verschlüsselt — beschreibe darum kurz, was vorgefallen ist."),
                                  AppTheme::bodySmall(), Qt::AlignLeft));
    auto* input = new QPlainTextEdit;
    input->setObjectName(QStringLiteral("reportReason"));
    input->setPlaceholderText(QStringLiteral("Grund der Meldung"));
    input->setAccessibleName(QStringLiteral("Grund der Meldung"));
    input->setTabChangesFocus(true);  // Tab moves on, as in every other field
    input->setFixedHeight(3 * input->fontMetrics().lineSpacing() + 16);
    auto* counter = styledLabel(QStringLiteral("0/1000"), AppTheme::labelSmall(), Qt::AlignRight);
    constexpr int kMax = 1000;
    // Holds the text to 1000 UTF-16 units on each change, typed or pasted, and updates the
    // counter. An emoji outside the basic plane counts as two.
    QObject::connect(input, &QPlainTextEdit::textChanged, input, [input, counter] {
        QString text = input->toPlainText();
        if (text.size() > kMax) {
            // Never cut a surrogate pair in half.
            qsizetype keep = kMax;
            // If unit 999 is the first half of a pair, its second half at index 1000 is about to
            // be cut off, so 999 units are kept and the counter reads 999/1000.
            if (text.at(keep - 1).isHighSurrogate()) --keep;
            text.truncate(keep);
            // setPlainText emits textChanged, which would re-enter this handler. The blocker lasts
            // to the end of this block, and the counter below is set from the shortened text.
            const QSignalBlocker block(input);
            input->setPlainText(text);
            // setPlainText puts the cursor at the start, where further typing would land in front
            // of the text.
            input->moveCursor(QTextCursor::End);
        }
        counter->setText(QString::number(text.size()) + QStringLiteral("/1000"));
    });
    column->addWidget(input);
    column->addWidget(counter);
    auto* cancel = GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), QVariant());
    auto* send = new QPushButton(QStringLiteral("Melden"));
    AppTheme::setButtonStyle(send, GlassDialog::destructiveButtonStyle());
    QObject::connect(send, &QPushButton::clicked, send, [send, input, canSend] {
        const QString reason = input->toPlainText().trimmed();
        // canSend is asked only once there is a reason, and an empty function counts as
        // permission. Returning here leaves the overlay open for another try.
        if (reason.isEmpty() || (canSend && !canSend())) return;
        closeWith(send, reason);
    });
    auto* dialog = new GlassDialog(boundedText(userName, kShownLineMaxUnits) + QStringLiteral(" melden"), content,
                                   {cancel, send}, colors::red);
    dialog->setObjectName(QStringLiteral("reportDialog"));
    auto* overlay = new OverlayDialog(anchor, dialog);
    overlay->open();
    input->setFocus();
    const QVariant result = co_await overlay->result();
    // Tested by type and not by emptiness: the send button passes a QString, cancel an empty
    // QVariant.
    if (result.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result.toString();
}

// Shows the contact panel and resolves once it is closed. Picking a medium closes the dialog with
// its URL, and onImage runs only after that, so the image does not open on top of this dialog.
// Files and links go straight to the caller's callbacks, without a close from here.
QCoro::Task<void> PeerDialogs::showContactInfo(QWidget* anchor, QString userName, QString peerJid, bool online,
                                               ConversationMedia media, std::function<QString(const QString&)> resolve,
                                               MediaLoader* loader, ContactInfoActions actions) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("contactInfoDialog"));
    holder->setFixedSize(420, 560);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    ContactInfoCallbacks cb;
    cb.onOpenMedia = [holder](const QString& url) { closeWith(holder, url); };
    cb.onOpenFile = actions.onFile;
    cb.onOpenLink = actions.onLink;
    cb.onClose = [holder] { closeWith(holder, QVariant()); };
    layout->addWidget(new ContactInfoPanel(userName, peerJid, online,
                                           online ? QStringLiteral("online") : QStringLiteral("offline"),
                                           std::move(media), std::move(resolve), &FileUploadServiceBase::formatFileSize,
                                           loader, std::move(cb)));
    auto* overlay = new OverlayDialog(anchor, holder);
    overlay->open();
    const QVariant result = co_await overlay->result();
    // Closing the panel yields an empty QVariant and opens nothing. The onImage callback may be
    // unset, and calling an empty std::function would throw.
    if (result.typeId() == QMetaType::QString && actions.onImage) actions.onImage(result.toString());
}

// Resolves to the text exactly as typed, neither trimmed nor checked. Submitting an empty field
// therefore gives an empty string, which differs from the nullopt of a cancelled dialog; callers
// have to handle both.
QCoro::Task<std::optional<QString>> PeerDialogs::askSearchText(QWidget* anchor) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("searchTextField"));
    field->setPlaceholderText(QStringLiteral("Suchbegriff"));
    field->setAccessibleName(QStringLiteral("Suchbegriff"));
    field->setMinimumWidth(320);
    auto* cancel = GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), QVariant());
    auto* search = new QPushButton(QStringLiteral("Suchen"));
    AppTheme::setButtonStyle(search, ButtonStyle::Filled);
    // Shared by the button and the Return key, so both ways of submitting give the same result.
    auto submit = [search, field] { closeWith(search, field->text()); };
    QObject::connect(search, &QPushButton::clicked, search, submit);
    QObject::connect(field, &QLineEdit::returnPressed, search, submit);
    auto* dialog = new GlassDialog(QStringLiteral("Suche über alle Geräte"), field, {cancel, search});
    dialog->setObjectName(QStringLiteral("searchTextDialog"));
    auto* overlay = new OverlayDialog(anchor, dialog);
    overlay->open();
    field->setFocus();
    const QVariant result = co_await overlay->result();
    if (result.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result.toString();
}

// Day, month and year in local time, without leading zeros: the fifth of March starts with "5.3.".
// The conversion can change the day, as 23:30 UTC already belongs to the next day in a zone one
// hour ahead.
QString PeerDialogs::hitDate(const QDateTime& time) {
    const QDate d = time.toLocalTime().date();
    return QString::number(d.day()) + QLatin1Char('.') + QString::number(d.month()) + QLatin1Char('.') +
           QString::number(d.year());
}

// With no hits the query is left out. Otherwise the count comes first and the query is shortened,
// so a long search text cannot swamp the title.
QString PeerDialogs::searchTitle(const QString& query, qsizetype hits) {
    if (hits == 0) return QStringLiteral("Nichts gefunden");
    return QString::number(hits) + QStringLiteral(" Treffer für „") + boundedText(query, kTitleQueryMaxUnits) +
           QLatin1Char('"');
}

// Lists the hits in the order given and resolves when the dialog is closed. An empty list still
// opens it, with a line saying that no device had a match.
QCoro::Task<void> PeerDialogs::showSearchResults(QWidget* anchor, QString query, QList<SearchHit> hits) {
    constexpr int kWidth = 560;
    constexpr int kMarginH = 20;
    // Inside the list: the hits keep clear of the focus ring drawn around it.
    constexpr int kListPadH = 12;
    constexpr int kListPadV = 10;
    constexpr int kListMaxHeight = 420;
    QFrame* frame = dialogSurface(QStringLiteral("searchResultDialog"), 20);
    frame->setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(kMarginH, 18, kMarginH, 14);
    auto* title = new ClampedLabel(searchTitle(query, hits.size()), 2);
    applyTextStyle(title, AppTheme::dialogTitle());
    title->setObjectName(QStringLiteral("searchResultTitle"));
    column->addWidget(title);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("searchResultList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(kListPadH, kListPadV, kListPadH, kListPadV);
    rows->setSpacing(6);
    if (hits.isEmpty()) {
        rows->addWidget(styledLabel(QStringLiteral("Weder hier noch auf einem anderen Gerät."), AppTheme::bodySmall(),
                                    Qt::AlignLeft));
    }
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const SearchHit& hit = hits.at(i);
        // The divider goes before each hit but the first, so three hits get two lines and none
        // hangs at either end.
        if (i > 0) {
            auto* line = new QWidget;
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1;").arg(ui::cssRgb(colors::border)));
            rows->addSpacing(2);
            rows->addWidget(line);
            rows->addSpacing(2);
        }
        // The sender (cut to the room left), the date, and where the message lies.
        auto* head = new QHBoxLayout;
        head->setSpacing(0);
        auto* who = new ClampedLabel(hit.peerUsername, 1);
        who->setObjectName(QStringLiteral("searchHitSender"));
        applyTextStyle(who, AppTheme::labelMedium());
        head->addWidget(who, 0);
        QLabel* when = styledLabel(QStringLiteral(" · ") + hitDate(hit.timestamp), AppTheme::labelMedium(), Qt::AlignLeft);
        // Wrapping is off for the date and the device note, so a narrow row shortens the sender's
        // name and does not break these.
        when->setWordWrap(false);
        head->addWidget(when);
        if (hit.onlyOnOtherDevice) {
            QLabel* elsewhere = styledLabel(QStringLiteral(" · nur auf einem anderen Gerät"),
                                            TextStyle{colors::orange, 12, QFont::Normal}, Qt::AlignLeft);
            elsewhere->setWordWrap(false);
            head->addWidget(elsewhere);
        }
        // Takes up the spare width, which keeps the date directly behind a short name.
        head->addStretch(1);
        rows->addLayout(head);
        // The start of the message's text: at most three lines, the last cut with "…".
        auto* text = new ClampedLabel(hit.text, kHitTextLines);
        text->setObjectName(QStringLiteral("searchHitText"));
        applyTextStyle(text, AppTheme::bodyMedium());
        rows->addWidget(text);
    }
    rows->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("searchResultScroll"));
    scroll->setWidget(list);
    // Lets the list follow the viewport's width, so the texts wrap to it; that is why the
    // horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As high as the hits (up to a limit, then it scrolls).
    const int listHeight = rows->totalHeightForWidth(kWidth - 2 * kMarginH);
    scroll->setFixedHeight(std::min(kListMaxHeight, listHeight));
    column->addWidget(scroll);
    auto* close = GlassDialog::actionButton(QStringLiteral("Schließen"), ButtonStyle::Text, QVariant());
    column->addWidget(close, 0, Qt::AlignRight);
    auto* overlay = new OverlayDialog(anchor, frame);
    overlay->open();
    // The result is ignored, as closing is the only outcome; waiting lets the caller continue once
    // the dialog is gone.
    co_await overlay->result();
}

}  // namespace brenvoly
