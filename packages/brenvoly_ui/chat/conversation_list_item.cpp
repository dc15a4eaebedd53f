/*
 * Draws and drives one row of the chat list, and the tile that leads to the archived chats.
 * conversationRowLayout() does the measuring, and painting, tool tips and row parts all take their
 * rectangles from it, so what is drawn and what is hit agree. ConversationListItem paints through
 * the same free functions but has real child widgets for avatar and delete button. Its left drag
 * runs from press through move to release, then through a confirmation dialog and a slide-out
 * animation, and ends in onDismissed. The state shared along that way is the swipe offset and the
 * flag that the row is leaving.
 */
#include "brenvoly_ui/chat/conversation_list_item.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/long_press_detector.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/local_time.h"
#include "shared/util/bounded_text.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

namespace brenvoly {

using namespace ui;

namespace {

// Gives the file name from the metadata, or an empty string when there is no metadata, it is no
// object, or the entry is missing or no text. The is_string() test comes before get(), which would
// throw on another type.
QString metaName(const Message& m) {
    const auto& meta = m.metadata();
    if (!meta || !meta->is_object()) {
        return QString();
    }
    auto it = meta->find("fileName");
    return (it != meta->end() && it->is_string()) ? json::fromStd(it->get<std::string>()) : QString();
}

constexpr int kRowPadH = 14;
constexpr int kRowPadV = 9;
constexpr int kAvatar = 50;
// This width is kept free at the right of each row even while the button is hidden, so times and
// badges don't jump when the pointer enters.
constexpr int kDeleteSlot = 32;
// In a row 360 wide the drag must reach 144 to the left before the release asks about deleting.
constexpr double kDismissThreshold = 0.4;  // share of the row's width
constexpr qreal kBadgeRadius = 10;

// Shared by both ways of deleting: confirmDeleteConversation() asks for the second sentence, the
// swipe does without it. The name is bounded since it can be of any length. The buttons carry
// false and true, which the callers read back with toBool().
GlassDialog* deleteDialog(const QString& name, bool withSecondLine) {
    QString text = QStringLiteral("Möchtest du den Chat mit ") + boundedText(name, kShownLineMaxUnits) +
                   QStringLiteral(" wirklich löschen?");
    if (withSecondLine) {
        text += QStringLiteral("\nDie Nachrichten werden unwiderruflich entfernt.");
    }
    QLabel* content = GlassDialog::textContent(text);
    applyTextStyle(content, TextStyle{colors::grey, 13, QFont::Normal});
    QPushButton* cancel = GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), false);
    QPushButton* remove = GlassDialog::actionButton(QStringLiteral("Löschen"), GlassDialog::destructiveButtonStyle(), true);
    cancel->setObjectName(QStringLiteral("cancel"));
    remove->setObjectName(QStringLiteral("delete"));
    remove->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return new GlassDialog(QStringLiteral("Chat löschen?"), content, {cancel, remove});
}

}  // namespace

QString conversationPreviewText(const Message& original) {
    const Message m = original.forDisplay();
    const QString prefix = m.replyToId() ? QStringLiteral("↩ ") : QString();
    // Asked before the type, so a vapor message shows its own display text whatever type it has.
    if (m.isVapor()) {
        return prefix + QStringLiteral("💨 ") + m.vaporDisplayText();
    }
    if (m.type() == MessageType::text) {
        return prefix + m.body();
    }
    // An image or file without a usable name falls through to previewText() at the end. With a
    // name, a reply holding the picture a.png reads "↩ 📷 a.png".
    const QString name = metaName(m);
    if (m.type() == MessageType::image && !name.isEmpty()) {
        return prefix + QStringLiteral("📷 ") + name;
    }
    if (m.type() == MessageType::file && !name.isEmpty()) {
        return prefix + QStringLiteral("📎 ") + name;
    }
    return prefix + m.previewText();
}

// Falls back to the user part of the JID, so the row, its label and the delete dialogs have
// something to call a chat that has no name.
QString conversationDisplayName(const Conversation& c) {
    return c.name().isEmpty() ? jidUserName(c.jid()) : c.name();
}

QString conversationTime(const QDateTime& time) {
    return localtime::toLocal(time).toString(QStringLiteral("HH:mm"));
}

ModalOverlay* confirmDeleteConversation(QWidget* anchor, const Conversation& conversation,
                                        std::function<void()> onConfirmed) {
    auto* overlay = new OverlayDialog(anchor, deleteDialog(conversationDisplayName(conversation), true),
                                      ModalOverlay::Options{.dismissible = false});
    // The overlay is also the context object, so the connection ends with it. The callback is
    // copied into the lambda because it runs long after this function has returned. An answer
    // without a value converts to false and deletes nothing.
    QObject::connect(overlay, &ModalOverlay::finished, overlay, [onConfirmed](const QVariant& result) {
        if (result.toBool() && onConfirmed) {
            onConfirmed();
        }
    });
    // Opened after connecting, so that no result can arrive before somebody listens.
    overlay->open();
    return overlay;
}

namespace {

// The first line of `text` without the blanks before it, at most `maxUnits` units (then with
// "…"); reads no further than that.
QString firstLine(QStringView text, qsizetype maxUnits) {
    qsizetype begin = 0;
    // isSpace() also covers line breaks, so empty lines at the start are skipped: "\n\n  Hi" gives
    // "Hi" and not an empty preview.
    while (begin < text.size() && text.at(begin).isSpace()) {
        ++begin;
    }
    // Two units more than allowed are taken, so boundedText() can tell that the text goes on. With
    // a limit of 10 and a long line, 12 units arrive there and the result is shortened with "…";
    // with exactly 10 it would look complete.
    const QStringView rest = text.mid(begin, std::min<qsizetype>(text.size() - begin, maxUnits + 2));
    qsizetype end = 0;
    // Stops at a line feed, a carriage return or one of the two Unicode separators. For "\r\n" it
    // stops at the first of the pair, so no stray carriage return stays at the end.
    while (end < rest.size() && rest.at(end) != QLatin1Char('\n') && rest.at(end) != QLatin1Char('\r') &&
           rest.at(end) != QChar::LineSeparator && rest.at(end) != QChar::ParagraphSeparator) {
        ++end;
    }
    return boundedText(rest.left(end).toString(), maxUnits);
}

}  // namespace

QString conversationPreviewLine(const Conversation& conversation, qsizetype maxUnits) {
    // Typing wins over any message, and it is asked before the empty check so that it also shows
    // in a chat that has no messages yet.
    if (conversation.isTyping()) {
        return QStringLiteral("tippt...");
    }
    if (conversation.messages().isEmpty()) {
        return QString();
    }
    const Message& last = conversation.messages().last();
    const Message m = last.forDisplay();
    // The same two tests as in conversationPreviewText(), in the same order; they have to stay in
    // step, or the row would preview a message differently from that function.
    if (!m.isVapor() && m.type() == MessageType::text) {
        // A text body is read in place: only the start of its first line is copied.
        const QString prefix = m.replyToId() ? QStringLiteral("↩ ") : QString();
        // The inner call strips blank lines from the body before the arrow is put in front;
        // otherwise a body starting with a line break would leave the arrow alone on the first
        // line. The outer call bounds the whole again, so the arrow counts towards maxUnits.
        return firstLine(QString(prefix + firstLine(m.body(), maxUnits)), maxUnits);
    }
    return firstLine(conversationPreviewText(last), maxUnits);
}

namespace {

// Used for measuring in conversationRowLayout() and for drawing in paintConversationRow(). Both
// must ask with the same unread state, or the text would be cut at a width that doesn't fit its
// font.
QFont nameFontOf(bool unread) {
    return AppTheme::baseFont(15, unread ? QFont::ExtraBold : QFont::DemiBold);
}

// As with the name font, one source for measuring and drawing the second line.
QFont previewFontOf(bool unread) {
    return AppTheme::baseFont(13, unread ? QFont::DemiBold : QFont::Normal);
}

// The trust emoji's room in the first line (one emoji with its modifiers fits).
constexpr qreal kTrustMaxWidth = 40;
// Below this room the availability text is left out rather than cut to a "…" alone.
constexpr qreal kAvailabilityMinWidth = 24;

}  // namespace

ConversationRowLayout conversationRowLayout(const QRect& rect, const Conversation& conversation,
                                            const ConversationRowLook& look) {
    // Everything here is computed from the three arguments and nothing is painted, so the same
    // input gives painting, tool tips and row parts the same rectangles.
    ConversationRowLayout g;
    const bool unread = conversation.unreadCount() > 0;
    const QFontMetricsF nameFm(nameFontOf(unread));
    const QFontMetricsF previewFm(previewFontOf(unread));
    // For a row starting at 0 this is 14 + 50 + 12 + 4 = 80.
    g.x0 = rect.left() + kRowPadH + kAvatar + 12 + 4;
    // QRect::right() is the last pixel inside, hence the + 1. A row from 0 with width 360 gives
    // 360 - 14 - 32 = 314, which is also where the delete button begins.
    const qreal right = rect.right() + 1 - kRowPadH - kDeleteSlot;
    g.line1 = nameFm.height();
    g.line2 = previewFm.height();
    // Centres the block made of both lines and the gap of 4 between them.
    g.top = rect.top() + (rect.height() - g.line1 - 4 - g.line2) / 2;
    g.avatar = QRectF(rect.left() + kRowPadH, rect.top() + (rect.height() - kAvatar - 2) / 2.0, kAvatar, kAvatar);
    g.deleteButton = ConversationListItem::deleteButtonRect(rect);

    // First line, from the right: time, then the marks, then the name taking the rest.
    g.timeText = conversationTime(conversation.lastActivity());
    const qreal timeW = QFontMetricsF(AppTheme::baseFont(11)).horizontalAdvance(g.timeText);
    g.time = QRectF(right - timeW, g.top, timeW, g.line1);
    // Then the name and its marks share the rest of the line. The small marks of fixed size come
    // first (in a very narrow row they give way, from the last, to keep a third of the line for
    // the name); the name gets its width, or at least half of the line when it is longer; the
    // availability text (any length, from the server) takes what is left, cut with "…", and is
    // left out when not even a few letters fit. Nothing reaches past the time.
    using Kind = ConversationRowPart::Kind;
    QList<std::pair<Kind, qreal>> marks;
    const ConversationBadges& badges = look.badges;
    if (badges.trustEmoji && !badges.trustEmoji->isEmpty()) {
        // The emoji comes as text of unknown length, so it is bounded before measuring and its
        // width is capped; the painter cuts it to that same width.
        marks.append({Kind::trust, std::min<qreal>(kTrustMaxWidth, QFontMetricsF(AppTheme::baseFont(14)).horizontalAdvance(
                                                                       boundedText(*badges.trustEmoji, 16)))});
    }
    if (badges.moodSongLabel && !badges.moodSongLabel->isEmpty()) {
        marks.append({Kind::moodSong, QFontMetricsF(AppTheme::baseFont(10)).horizontalAdvance(QStringLiteral("🎵")) + 8});
    }
    qreal availabilityW = 0;
    // "always" counts as nothing worth showing, just like a missing or empty text.
    // conversationRowMarksText() applies the same test.
    const bool withAvailability =
        badges.availability && !badges.availability->isEmpty() && *badges.availability != QLatin1String("always");
    if (withAvailability) {
        availabilityW = std::min<qreal>(200, QFontMetricsF(AppTheme::baseFont(10))
                                                 .horizontalAdvance(boundedText(*badges.availability, 64)));
        marks.append({Kind::availability, availabilityW});
    }
    if (look.isMuted) {
        marks.append({Kind::muted, 12});
    }
    if (look.isPinned) {
        marks.append({Kind::pinned, 12});
    }
    const qreal nameRight = g.time.left() - 8;
    const qreal line = std::max<qreal>(0, nameRight - g.x0);
    const QString name = boundedText(conversationDisplayName(conversation), kShownLineMaxUnits);
    const qreal nameW = nameFm.horizontalAdvance(name);
    // Two lower limits for the name: half of the line against the availability text, a third
    // against the small marks. A name shorter than that needs just its own width.
    const qreal nameFloor = std::min(nameW, line / 2);
    const qreal nameLeast = std::min(nameW, line / 3);
    // Each mark costs its width plus the gap of 4 before it. Availability counts as 0 because it
    // is flexible and is fitted in afterwards.
    const auto fixedWidth = [&marks] {
        qreal w = 0;
        for (const auto& [kind, width] : marks) {
            w += kind == Kind::availability ? 0 : 4 + width;
        }
        return w;
    };
    // Removes one small mark per round, from the back: pinned goes first, then muted, the song,
    // and trust last. It ends when the rest fits or when no small mark is left.
    while (fixedWidth() > line - nameLeast) {
        auto last = std::find_if(marks.rbegin(), marks.rend(), [](const auto& m) { return m.first != Kind::availability; });
        if (last == marks.rend()) {
            break;
        }
        // base() of a reverse iterator points one element behind the one it stands for, so it is
        // advanced first; without next() the wrong mark would be erased, or the end of the list.
        marks.erase(std::next(last).base());
    }
    const qreal space = std::max<qreal>(0, line - fixedWidth());
    qreal nameMax = std::min(nameW, space);
    if (withAvailability) {
        // Example with a line of 200, a name of 180 and a muted mark, so space is 184. An
        // availability of 60 leaves the name max(120, 100) = 120 and fits in full. One of 150
        // would leave it 30, so the name takes its half, 100, and the text is cut to 184 - 100 - 4
        // = 80.
        nameMax = std::min(nameW, std::max(space - 4 - availabilityW, std::min(nameFloor, space)));
        const qreal left = space - nameMax - 4;
        if (left < kAvailabilityMinWidth) {
            // The search can't miss: the loop above skips the availability mark, so it is still in
            // the list. After removing it, the name gets back the room that was held for it. With
            // a line of 50, a name of 60 and an availability of 60, just 21 would be left, so the
            // name takes all 50.
            marks.erase(std::find_if(marks.begin(), marks.end(), [](const auto& m) { return m.first == Kind::availability; }));
            nameMax = std::min(nameW, space);
        } else {
            for (auto& m : marks) {
                if (m.first == Kind::availability) m.second = std::min(availabilityW, left);
            }
        }
    }
    g.nameText = elideToWidth(name, nameFm, nameMax);
    // The rectangle is as wide as the shortened text, not as the room allowed, so the marks follow
    // directly after the last letter.
    g.name = QRectF(g.x0, g.top, nameFm.horizontalAdvance(g.nameText), g.line1);
    qreal x = g.name.right();
    // Steps by 4 plus the width, the same sum that fixedWidth() reckoned with; changing one
    // without the other would push marks into the time. A mark whose tip stays empty shows no tool
    // tip.
    for (const auto& [kind, width] : marks) {
        x += 4;
        QRectF r(x, g.top, width, g.line1);
        QString tip;
        switch (kind) {
        case Kind::trust: tip = QStringLiteral("Vertrauensstufe"); break;
        case Kind::moodSong: r = QRectF(x, g.top + (g.line1 - 16) / 2, width, 16); break;
        case Kind::availability: break;
        case Kind::muted:
            r = QRectF(x, g.top + (g.line1 - 12) / 2, 12, 12);
            tip = QStringLiteral("Stummgeschaltet");
            break;
        case Kind::pinned:
            r = QRectF(x, g.top + (g.line1 - 12) / 2, 12, 12);
            tip = QStringLiteral("Angeheftet");
            break;
        case Kind::deleteButton: break;
        }
        g.marks.append({kind, r, tip});
        x += width;
    }

    // Second line: preview and unread badge.
    const qreal y2 = g.top + g.line1 + 4;
    qreal previewRight = right;
    if (unread) {
        g.badgeText = QString::number(conversation.unreadCount());
        // At least as wide as high, so a single digit gets a round badge: a number 6 wide needs 18
        // and gets 20, one 18 wide gets 30.
        const qreal w =
            std::max<qreal>(20, QFontMetricsF(AppTheme::baseFont(10, QFont::Bold)).horizontalAdvance(g.badgeText) + 12);
        g.badge = QRectF(right - w, y2 + (g.line2 - 20) / 2, w, 20);
        // The preview ends 8 before the badge; without unread messages it runs on to the same edge
        // as the time.
        previewRight = g.badge.left() - 8;
    }
    g.preview = QRectF(g.x0, y2, previewRight - g.x0, g.line2);
    g.previewText = elideToWidth(conversationPreviewLine(conversation), previewFm, g.preview.width());
    return g;
}

QList<ConversationRowPart> conversationRowParts(const QRect& rect, const Conversation& conversation,
                                                const ConversationRowLook& look) {
    const ConversationRowLayout g = conversationRowLayout(rect, conversation, look);
    QList<ConversationRowPart> parts = g.marks;
    // The same condition under which the painter and the widget show the button, so a hidden
    // button offers no part to hit or to read out.
    if (look.hovered || look.isSelected) {
        parts.append({ConversationRowPart::Kind::deleteButton, QRectF(g.deleteButton),
                      QStringLiteral("Chat mit ") + boundedText(conversationDisplayName(conversation), kShownLineMaxUnits) +
                          QStringLiteral(" löschen")});
    }
    return parts;
}

// Builds the spoken name of the row, for example "Anna, online, Hallo, 14:05, 2 ungelesen". Typing
// takes the place of the preview, as it does on screen.
QString conversationRowLabel(const Conversation& conversation, bool isOnline) {
    QStringList parts;
    parts << boundedText(conversationDisplayName(conversation), kShownLineMaxUnits);
    if (isOnline) {
        parts << QStringLiteral("online");
    }
    if (conversation.isTyping()) {
        parts << QStringLiteral("tippt");
    } else if (!conversation.messages().isEmpty()) {
        parts << conversationPreviewLine(conversation);
    }
    parts << conversationTime(conversation.lastActivity());
    if (conversation.unreadCount() > 0) {
        parts << QString::number(conversation.unreadCount()) + QStringLiteral(" ungelesen");
    }
    // An empty preview would otherwise leave two commas in a row.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString conversationRowMarksText(const ConversationRowLook& look) {
    // The marks as the row paints them (see rowGeometry), in the same order.
    const ConversationBadges& badges = look.badges;
    QStringList parts;
    // Depends on the look alone and not on a width, so a mark that conversationRowLayout() gives
    // up in a narrow row is still named here.
    if (badges.trustEmoji && !badges.trustEmoji->isEmpty()) {
        parts << QStringLiteral("Vertrauensstufe ") + boundedText(*badges.trustEmoji, 16);
    }
    if (badges.moodSongLabel && !badges.moodSongLabel->isEmpty()) {
        parts << QStringLiteral("🎵 ") + boundedText(*badges.moodSongLabel, 64);
    }
    if (badges.availability && !badges.availability->isEmpty() && *badges.availability != QLatin1String("always")) {
        parts << boundedText(*badges.availability, 64);
    }
    if (look.isMuted) {
        parts << QStringLiteral("Stummgeschaltet");
    }
    if (look.isPinned) {
        parts << QStringLiteral("Angeheftet");
    }
    return parts.join(QStringLiteral(", "));
}

QString conversationRowToolTip(const QRect& rect, const Conversation& conversation, const ConversationRowLook& look,
                               const QPointF& pos) {
    // Lays the row out again for the question, so rect and look must be those the row was painted
    // with, and pos must be in the same coordinates as rect.
    for (const ConversationRowPart& part : conversationRowParts(rect, conversation, look)) {
        if (!part.toolTip.isEmpty() && part.rect.contains(pos)) {
            return part.toolTip;
        }
    }
    return QString();
}

void paintConversationRow(QPainter& p, const QRect& rect, const Conversation& conversation,
                          const ConversationRowLook& look) {
    // Paired with restore() at the end, so the clip, pen, brush and font set here don't leak into
    // what the caller paints next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Whatever a name or preview holds (stacked marks reach far), it stays within its row.
    p.setClipRect(rect, Qt::IntersectClip);
    const ConversationRowLayout g = conversationRowLayout(rect, conversation, look);
    const bool unread = conversation.unreadCount() > 0;
    QColor background;
    // A given background wins over the states; the widget passes its colour in mid-fade this way,
    // while a caller without one gets the plain colour for selected or hovered.
    if (look.background) {
        background = *look.background;
    } else if (look.isSelected) {
        background = QColor::fromRgba(colors::darkBorder);
    } else if (look.hovered) {
        background = QColor::fromRgba(colors::surface);
    }
    // With no state the colour stays invalid, and a faded-out one has alpha 0; in both cases what
    // lies behind the row stays visible.
    if (background.isValid() && background.alpha() > 0) {
        p.fillRect(rect, background);
    }

    // Skipped for ConversationListItem, whose avatar and delete button are child widgets and would
    // otherwise be drawn twice.
    if (look.withControls) {
        // The avatar: the initial on its tile, the online dot over the corner.
        const QPainterPath shape = AppShape::rounded(g.avatar, AvatarTile::cornerRadiusFor(kAvatar));
        p.fillPath(shape, look.isOnline ? withOpacity(colors::orange, 0.18) : QColor::fromRgba(colors::darkBorder));
        p.setFont(AppTheme::baseFont(kAvatar * 0.42, QFont::Bold));
        p.setPen(QColor::fromRgba(look.isOnline ? colors::orange : colors::grey));
        p.drawText(g.avatar, Qt::AlignCenter,
                   AvatarTile::initialFor(boundedText(conversationDisplayName(conversation), 32)));
        if (look.isOnline) {
            const qreal d = AvatarTileWithStatus::dotDiameterFor(kAvatar);
            // The dot sticks out by 2 beyond the avatar's corner. The larger circle drawn first
            // leaves a rim of 2 around the green one.
            const QRectF dot(g.avatar.right() + 2 - d, g.avatar.bottom() + 2 - d, d, d);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(colors::deepFill));
            p.drawEllipse(dot);
            p.setBrush(QColor::fromRgba(colors::green));
            p.drawEllipse(dot.adjusted(2, 2, -2, -2));
        }
        if (look.hovered || look.isSelected) {
            const QRectF b(g.deleteButton);
            paintChatIcon(p, ChatIcon::Bin, QRectF(b.center().x() - 9, b.center().y() - 9, 18, 18),
                          withOpacity(colors::red, 0.6));
        }
    }

    p.setFont(AppTheme::baseFont(11));
    p.setPen(QColor::fromRgba(unread ? colors::orange : colors::grey));
    p.drawText(g.time, Qt::AlignRight | Qt::AlignVCenter, g.timeText);
    p.setFont(nameFontOf(unread));
    p.setPen(QColor::fromRgba(colors::orange));
    p.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, g.nameText);
    // The optional badge texts are dereferenced without a test below, because the layout adds such
    // a mark just when its text is set and not empty.
    for (const ConversationRowPart& m : g.marks) {
        switch (m.kind) {
        case ConversationRowPart::Kind::trust:
            p.setFont(AppTheme::baseFont(14));
            p.setPen(QColor::fromRgba(colors::orange));
            // The layout stores the width but not the shortened text, so the text is bounded and
            // cut here again, with the same bound and font it was measured with.
            p.drawText(m.rect, Qt::AlignLeft | Qt::AlignVCenter,
                       elideToWidth(boundedText(*look.badges.trustEmoji, 16), QFontMetricsF(p.font()), m.rect.width()));
            break;
        case ConversationRowPart::Kind::moodSong:
            p.setPen(QPen(withOpacity(colors::yellow, 0.4), 0.5));
            p.setBrush(withOpacity(colors::yellow, 0.15));
            p.drawRoundedRect(m.rect, 6, 6);
            p.setFont(AppTheme::baseFont(10));
            p.drawText(m.rect, Qt::AlignCenter, QStringLiteral("🎵"));
            break;
        case ConversationRowPart::Kind::availability:
            p.setFont(AppTheme::baseFont(10));
            p.setPen(QColor::fromRgba(colors::grey));
            p.drawText(m.rect, Qt::AlignLeft | Qt::AlignVCenter,
                       elideToWidth(boundedText(*look.badges.availability, 64), QFontMetricsF(p.font()), m.rect.width()));
            break;
        case ConversationRowPart::Kind::muted:
            paintChatIcon(p, ChatIcon::BellOff, m.rect, QColor::fromRgba(colors::border));
            break;
        case ConversationRowPart::Kind::pinned:
            paintChatIcon(p, ChatIcon::Pin, m.rect, QColor::fromRgba(colors::orange));
            break;
        case ConversationRowPart::Kind::deleteButton: break;
        }
    }
    // The layout sets this rectangle just for unread messages, so a null one means there is no
    // badge. In a muted chat the badge is kept but loses its orange.
    if (!g.badge.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(look.isMuted ? colors::border : colors::orange));
        p.drawRoundedRect(g.badge, kBadgeRadius, kBadgeRadius);
        p.setFont(AppTheme::baseFont(10, QFont::Bold));
        p.setPen(QColor::fromRgba(colors::black));
        p.drawText(g.badge, Qt::AlignCenter, g.badgeText);
    }
    p.setFont(previewFontOf(unread));
    p.setPen(QColor::fromRgba(unread ? colors::orange : colors::grey));
    p.drawText(g.preview, Qt::AlignLeft | Qt::AlignVCenter, g.previewText);

    // Drawn last so that neither background nor text covers the frame.
    if (look.focused) {
        p.setPen(QPen(QColor::fromRgba(colors::orange), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), AppShape::controlRadius(), AppShape::controlRadius());
    }
    p.restore();
}

// ---- row ------------------------------------------------------------------------------------------

ConversationListItem::ConversationListItem(Conversation conversation, bool isSelected, bool isOnline,
                                           ConversationBadges badges, bool isPinned, bool isMuted, Callbacks callbacks,
                                           QWidget* parent)
    : QWidget(parent), conversation_(std::move(conversation)), selected_(isSelected), online_(isOnline),
      badges_(std::move(badges)), pinned_(isPinned), muted_(isMuted), callbacks_(std::move(callbacks)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    swipeAnimation_.setDuration(swipeAnimationMs);
    swipeAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    // valueChanged moves the row along, finished settles it. stop() before the end doesn't emit
    // finished, so an interrupted slide reports no dismissal.
    connect(&swipeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setSwipe(v.toDouble()); });
    connect(&swipeAnimation_, &QVariantAnimation::finished, this,
            [this] { swipeSettled(swipeAnimation_.endValue().toDouble()); });
    AvatarTile::Options tile;
    tile.size = kAvatar;
    // The initial of a name from the server: only its start is read (one cluster may be huge).
    tile.name = boundedText(displayName(), 32);
    tile.background = online_ ? withOpacity(colors::orange, 0.18) : QColor::fromRgba(colors::darkBorder);
    tile.foreground = QColor::fromRgba(online_ ? colors::orange : colors::grey);
    avatar_ = new AvatarTileWithStatus(tile, online_, QColor::fromRgba(colors::deepFill), this);
    // Presses on the avatar go through to the row, so taps and swipes can start there as well.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromScreenReaders(avatar_);  // the row's label starts with the name
    delete_ = new ChatIconButton(ChatIcon::Bin, withOpacity(colors::red, 0.6), 18,
                                 QStringLiteral("Chat mit ") + boundedText(displayName(), kShownLineMaxUnits) +
                                     QStringLiteral(" löschen"),
                                 this);
    delete_->setMinimumTarget(32);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onDelete) {
            callbacks_.onDelete();
        }
    });
    auto* longPress = new LongPressDetector(this);
    connect(longPress, &LongPressDetector::longPressed, this, [this] {
        // Remembered until the release, which would otherwise count as a tap and open the chat
        // behind the actions just shown.
        longPressed_ = true;
        if (callbacks_.onOpenActions) {
            callbacks_.onOpenActions();
        }
    });
    setAccessibleName(semanticsLabel());
    setAccessibleDescription(conversationRowMarksText(look()));
    markPressable(this, QAccessible::Button);
    // Set directly rather than faded in, so a selected row has its colour from the first paint.
    background_ = targetBackground();
    backgroundAnimation_.setDuration(AppTheme::hoverAnimationMs());
    connect(&backgroundAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        background_ = v.value<QColor>();
        update();
    });
    updateDeleteButton();
}

QColor ConversationListItem::targetBackground() const {
    if (selected_) {
        return QColor::fromRgba(colors::darkBorder);
    }
    if (hovered_) {
        return QColor::fromRgba(colors::surface);
    }
    // The surface colour with alpha 0 and not plain transparent, which is black: a fade then
    // changes the opacity alone and doesn't pass through darker shades.
    QColor transparent = QColor::fromRgba(colors::surface);
    transparent.setAlpha(0);
    return transparent;
}

void ConversationListItem::animateBackground() {
    backgroundAnimation_.stop();
    // Starts from the colour shown at this moment, so a pointer that leaves in mid-fade turns the
    // fade round without a jump.
    backgroundAnimation_.setStartValue(background_);
    backgroundAnimation_.setEndValue(targetBackground());
    backgroundAnimation_.start();
}

QString ConversationListItem::previewLine() const {
    return conversationPreviewLine(conversation_);
}

QString ConversationListItem::semanticsLabel() const {
    return conversationRowLabel(conversation_, online_);
}

QSize ConversationListItem::sizeHint() const {
    return {360, rowHeight()};
}

int ConversationListItem::rowHeight() {
    // 50 + 2 * 9 + 4 = 72.
    return kAvatar + 2 * kRowPadV + 4;
}

QRect ConversationListItem::deleteButtonRect(const QRect& rect) {
    // Static, so that the painted row and the child button take their place from one formula. In a
    // row of 360 by 72 the button lies at x 314, y 20.
    return {rect.right() + 1 - kRowPadH - kDeleteSlot, rect.top() + (rect.height() - 32) / 2, 32, 32};
}

void ConversationListItem::updateDeleteButton() {
    delete_->setVisible(hovered_ || selected_);
}

// The event is not looked at and must stay unused: setSwipe() calls this with nullptr to move the
// children along with the offset.
void ConversationListItem::resizeEvent(QResizeEvent*) {
    const QSize a = avatar_->sizeHint();
    avatar_->setGeometry(kRowPadH + static_cast<int>(swipe_), (height() - a.height()) / 2, a.width(), a.height());
    delete_->setGeometry(deleteButtonRect(rect()).translated(static_cast<int>(swipe_), 0));
}

void ConversationListItem::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    updateDeleteButton();
    animateBackground();
    QWidget::enterEvent(event);
}

void ConversationListItem::leaveEvent(QEvent* event) {
    hovered_ = false;
    updateDeleteButton();
    animateBackground();
    QWidget::leaveEvent(event);
}

void ConversationListItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (swipe_ < 0) {
        // Behind the row while swiping: red with the delete-forever icon at the end side.
        p.fillRect(rect(), QColor::fromRgba(colors::red));
        paintChatIcon(p, ChatIcon::DeleteForever, QRectF(width() - 20 - 24, (height() - 24) / 2.0, 24, 24),
                      QColor::fromRgba(colors::white));
        p.translate(swipe_, 0);
        // The row's own background may be transparent, so the page colour is laid over the red
        // first; without it the red would shine through the shifted row.
        p.fillRect(rect(), AppTheme::current().pageBackground());
    }
    paintConversationRow(p, rect(), conversation_, look());
}

// Gathers the present state for the shared functions. Painting, tool tips and the accessible
// description all use it, so they can't disagree about the marks.
ConversationRowLook ConversationListItem::look() const {
    ConversationRowLook look;
    look.isSelected = selected_;
    look.isOnline = online_;
    look.isPinned = pinned_;
    look.isMuted = muted_;
    look.hovered = hovered_;
    look.focused = hasFocus();
    look.badges = badges_;
    look.background = background_;
    look.withControls = false;  // the avatar and the delete button are child widgets
    return look;
}

bool ConversationListItem::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = conversationRowToolTip(rect(), conversation_, look(), help->pos());
        showPlainToolTip(help->globalPos(), tip, this);
        // Ignoring the event lets Qt offer it to the parent widget, so a spot without a tip here
        // can still show one from there.
        if (tip.isEmpty()) event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// Handled keys return without the base class, which would pass them on to the parent. F10 without
// Shift goes there on purpose, as it isn't ours.
void ConversationListItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (callbacks_.onTap) {
            callbacks_.onTap();
        }
        return;
    case Qt::Key_Delete:
        if (callbacks_.onDelete) {
            callbacks_.onDelete();
        }
        return;
    case Qt::Key_Menu:
        if (callbacks_.onOpenActions) {
            callbacks_.onOpenActions();
        }
        return;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier) {
            if (callbacks_.onOpenActions) {
                callbacks_.onOpenActions();
            }
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void ConversationListItem::focusInEvent(QFocusEvent* event) {
    // The focus frame depends on hasFocus() at paint time, so gaining or losing the focus needs a
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void ConversationListItem::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void ConversationListItem::mousePressEvent(QMouseEvent* event) {
    // Presses are ignored while the row slides out: stopping the animation then would keep
    // swipeSettled() from running, and the confirmed deletion would not be reported.
    if (event->button() == Qt::LeftButton && !leaving_) {
        swipeAnimation_.stop();
        pressed_ = true;
        longPressed_ = false;
        pressPos_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void ConversationListItem::mouseMoveEvent(QMouseEvent* event) {
    // pressed_ ties the drag to a press that was accepted here; with mouse tracking on, moves also
    // arrive without any button held.
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        const double dx = event->position().x() - pressPos_.x();
        // End to start only: a drag to the right leaves the row where it is.
        setSwipe(std::min(0.0, dx));
    }
    QWidget::mouseMoveEvent(event);
}

void ConversationListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    // Decided before the tap. At a width of 360 a drag of 150 to the left asks about deleting, one
    // of 100 springs back. The row stays at its offset while the dialog is open, because nothing
    // animates it until the answer is there.
    if (swipe_ <= -kDismissThreshold * width()) {
        startDetached(finishSwipe(), QStringLiteral("confirming a chat deletion"));
        return;
    }
    // Up to 8 pixels sideways still count as a tap, so a slightly shaky click opens the chat.
    const bool moved = std::abs(event->position().x() - pressPos_.x()) > 8;
    animateSwipe(0);
    // A tap needs all of it: hardly any sideways movement, no long press before, and a release
    // inside the row.
    if (!moved && !longPressed_ && rect().contains(event->position().toPoint()) && callbacks_.onTap) {
        callbacks_.onTap();
    }
}

void ConversationListItem::contextMenuEvent(QContextMenuEvent*) {
    if (callbacks_.onOpenActions) {
        callbacks_.onOpenActions();
    }
}

QCoro::Task<bool> ConversationListItem::confirmDismiss() {
    // Waits for the dialog without blocking the event loop. Nothing of this object is used after
    // the wait, so the row may be gone by the time the answer comes.
    const QVariant answer = co_await GlassDialog::open(this, deleteDialog(displayName(), false),
                                                       ModalOverlay::Options{.dismissible = false});
    co_return answer.toBool();
}

QCoro::Task<void> ConversationListItem::finishSwipe() {
    // The list can delete this row while the dialog is open. The guard is taken before the wait
    // and tested after it, before any member is used again.
    QPointer<ConversationListItem> self(this);
    const bool yes = co_await confirmDismiss();
    if (!self) {
        co_return;
    }
    // Yes: the row slides out to the start side, then it is dismissed; no: it springs back.
    animateSwipe(yes ? -width() : 0.0);
}

void ConversationListItem::setSwipe(double offset) {
    swipe_ = offset;
    // Painting shifts just the painted part; the child widgets have to be moved by this call.
    resizeEvent(nullptr);
    update();
}

void ConversationListItem::swipeSettled(double offset) {
    setSwipe(offset);
    if (leaving_) {
        // Reset before the callback, so one slide-out reports one dismissal even if the callback
        // comes back to this row.
        leaving_ = false;
        if (callbacks_.onDismissed) {
            callbacks_.onDismissed();
        }
    }
}

void ConversationListItem::animateSwipe(double target) {
    swipeAnimation_.stop();
    // Set before the shortcut below, because swipeSettled() reads it. A negative target means the
    // row is leaving, 0 means it springs back.
    leaving_ = target < 0;
    // An ordinary click ends here with 0 and 0: there is nothing to animate, so the row is settled
    // at once.
    if (swipe_ == target) {
        swipeSettled(target);
        return;
    }
    // Continues from the present offset: after a yes at -200 in a row 360 wide it runs from -200
    // to -360.
    swipeAnimation_.setStartValue(swipe_);
    swipeAnimation_.setEndValue(target);
    swipeAnimation_.start();
}

// ---- archive row ------------------------------------------------------------------------------------

ArchivedShelfTile::ArchivedShelfTile(int count, int unread, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), count_(count), unread_(unread), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(semanticsLabel());
    setAccessibleDescription(QStringLiteral("Schaltfläche"));
    markPressable(this, QAccessible::Button);
    pressAnimation_.setDuration(pressAnimationMs);
    // The level runs from 0 to 1 and lives in pressLevel_, so paintEvent() can draw any stage in
    // between.
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        pressLevel_ = v.toDouble();
        update();
    });
}

void ArchivedShelfTile::animatePress(double target) {
    pressAnimation_.stop();
    // Starts from the level reached so far: a quick click released at 0.4 fades from 0.4 back to 0
    // instead of flashing to full first.
    pressAnimation_.setStartValue(pressLevel_);
    pressAnimation_.setEndValue(target);
    pressAnimation_.start();
}

void ArchivedShelfTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        animatePress(1.0);
    }
    QWidget::mousePressEvent(event);
}

QString ArchivedShelfTile::numberText() const {
    // Unread messages take precedence: 12 archived chats show "12", but "3" as soon as 3 messages
    // in them are unread.
    return QString::number(unread_ > 0 ? unread_ : count_);
}

QString ArchivedShelfTile::semanticsLabel() const {
    // Names both numbers, since the single one on screen doesn't say which it is: "Archiviert, 12
    // Unterhaltungen, 3 ungelesen".
    QString label = QStringLiteral("Archiviert, %1 Unterhaltungen").arg(count_);
    if (unread_ > 0) {
        label += QStringLiteral(", %1 ungelesen").arg(unread_);
    }
    return label;
}

void ArchivedShelfTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTile(p, rect(), count_, unread_, pressLevel_);
    // The focus mark is added here and not in paintTile(), which knows nothing of the widget and
    // its focus.
    if (hasFocus()) {
        paintFocusMark(p, QRectF(rect()).adjusted(1, 1, -1, -1), AppShape::controlRadius());
    }
}

void ArchivedShelfTile::keyPressEvent(QKeyEvent* event) {
    // Acts on the press of the key, without the press animation the mouse gets. Other keys go on
    // to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (onTap_) {
            onTap_();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void ArchivedShelfTile::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void ArchivedShelfTile::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void ArchivedShelfTile::paintTile(QPainter& p, const QRect& rect, int count, int unread, double pressLevel) {
    // Static and fed by arguments alone, so the tile can be drawn without a widget. Painter state
    // is restored at the end for the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Press feedback on the transparent background: orange at up to 10 %.
    if (pressLevel > 0) {
        // Level 0.5 gives an opacity of 5 %.
        p.fillRect(rect, withOpacity(colors::orange, 0.1 * pressLevel));
    }
    const qreal x = rect.left();
    const qreal y = rect.top();
    const qreal w = rect.width();
    const qreal h = rect.height();
    p.fillRect(QRectF(x, y + h - 1, w, 1), QColor::fromRgba(colors::surface));
    paintChatIcon(p, ChatIcon::Archive, QRectF(x + 14, y + (h - 18) / 2.0, 18, 18), QColor::fromRgba(colors::grey));
    p.setFont(AppTheme::baseFont(13));
    p.setPen(QColor::fromRgba(colors::grey));
    // The text starts at 14 + 18 + 14 = 46. At a width of 360 it may reach 306, while the number
    // is set flush right at 346.
    p.drawText(QRectF(x + 14 + 18 + 14, y, w - 100, h), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Archiviert"));
    p.setFont(AppTheme::baseFont(12, QFont::Bold));
    p.setPen(QColor::fromRgba(colors::border));
    // The same choice as in numberText(); the two must be changed together.
    p.drawText(QRectF(x, y, w - 14, h), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(unread > 0 ? unread : count));
    p.restore();
}

void ArchivedShelfTile::mouseReleaseEvent(QMouseEvent* event) {
    // The feedback fades on any left release, also outside the tile: Qt keeps sending the mouse to
    // the widget that was pressed. A release outside therefore cancels the tap but still clears
    // the colour.
    if (event->button() == Qt::LeftButton) {
        animatePress(0.0);
    }
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        onTap_();
    }
}

}  // namespace brenvoly
