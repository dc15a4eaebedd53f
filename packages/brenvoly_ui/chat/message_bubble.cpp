/*
 * Lays out and paints the row of one message and tells what lies at a position in it. The
 * constructor derives the parts that depend on the message, layout turns them into rectangles in
 * row coordinates for a width, a time and a view state, and painting, hit tests and text selection
 * read those rectangles back. A caller asks needsLayout and runs layout when told to before it
 * paints or tests a position. Measuring and painting repeat the same fonts and paddings, so a
 * number changed in layout has to change in the paint functions too.
 */
#include "brenvoly_ui/chat/message_bubble.h"

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/chat/chat_style.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/reply_preview_text.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/models/signal_reaction.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace brenvoly {

using namespace ui;

namespace {

// Space between the bubble's edge and its content. The bottom padding is chosen in layout, since
// it depends on whether there are reaction chips.
constexpr qreal kPadLeft = 12;
constexpr qreal kPadTop = 7;
constexpr qreal kPadRight = 10;
// How far the reaction chips reach below the bubble; it adds to the row's height only when there
// are chips.
constexpr qreal kChipGap = 10;
constexpr qreal kQuotePad = 6;

QFont font(qreal px, int weight = QFont::Normal, bool italic = false) {
    QFont f = AppTheme::baseFont(px, weight);
    f.setItalic(italic);
    return f;
}

QColor rgba(QRgb rgb, qreal opacity = 1.0) {
    return withOpacity(rgb, opacity);
}

// Rounded rectangle with its own radius per corner.
QPainterPath roundedPath(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl) {
    // The path runs clockwise from the top left. Each arcTo takes the square of twice the radius
    // in its corner and turns by -90 degrees; Qt counts angles counter-clockwise from three
    // o'clock, so the top right corner goes from 90 (top) to 0 (right).
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

// Heights here and widths below are rounded up to whole units: a box short by a fraction could cut
// or elide a text that was just measured to fit.
qreal lineHeight(const QFont& f) {
    return std::ceil(QFontMetricsF(f).height());
}

qreal textWidth(const QFont& f, const QString& s) {
    return std::ceil(QFontMetricsF(f).horizontalAdvance(s));
}

// Texts from a peer other than the body (names, quoted texts, emoji keys) are cut to this many
// units before they are measured or elided, so that none of them costs more than a line's worth.
constexpr qsizetype kShortTextMaxUnits = 512;
// Measuring, painting and the accessible description use the same limit; with different ones the
// drawn emoji would not match the width of its chip.
constexpr qsizetype kChipEmojiMaxUnits = 32;

const QString kExpiredText = QStringLiteral("Nachricht aufgelöst");
// The recall link: an undo arrow (drawn: the "↩" character would come from the colour emoji
// font) and the word.
const QString kRecallText = QStringLiteral("Zurückholen");
constexpr qreal kRecallIcon = 12;
// The vapor chip's bolt, drawn for the same reason.
constexpr qreal kChipBolt = 10;
const QString kForwardedText = QStringLiteral("[Weitergeleitet]");
const QString kQuoteMissing = QStringLiteral("Originalnachricht nicht verfügbar");

}  // namespace

MessageBubble::MessageBubble(Message message, BubbleOptions options, const BubbleEnvironment& env)
    : message_(std::move(message)), options_(std::move(options)), env_(env) {
    // Expiry is not known yet, so the message is described as not expired; layout describes it
    // again with the real state. Chips, media, quote and links are derived once here and layout
    // does not refresh them.
    content_ = describeBubble(message_, options_.isOwn, false, options_.selectionMode);
    chips_ = summarizeReactions(message_, options_.currentUserJid);
    if (content_.body != BubbleBody::text && content_.body != BubbleBody::reaction) {
        media_ = mediaInfoOf(message_, env_.resolveMediaUrl);
    }
    if (content_.hasQuote && env_.findMessage) {
        // The dereference relies on hasQuote being set only for a message that has a replyToId.
        // When the message is not found, quoted_ stays empty and layoutQuote turns to the fallback
        // texts in the metadata.
        quoted_ = env_.findMessage(*message_.replyToId());
    }
    // The spans are offsets into content_.text and serve later as positions in the text layout,
    // for the underline as well as for the hit test.
    if (content_.body == BubbleBody::text && !content_.textIsPlaceholder) {
        links_ = findLinks(content_.text);
    }
}

MessageBubble::~MessageBubble() = default;

bool MessageBubble::withinRecallWindow(const QDateTime& now) const {
    if (!options_.isOwn || !options_.recallEnabled) {
        return false;
    }
    // The comparison is strict: with a window of 60 seconds, a message 59 seconds old can be
    // recalled and one 60 seconds old cannot. A timestamp ahead of now gives a negative elapsed
    // time, which is within the window too.
    const qint64 elapsed = message_.timestamp().secsTo(now);
    return elapsed < options_.recallWindowSeconds;
}

bool MessageBubble::needsLayout(int width, const QDateTime& now, const BubbleViewState& state) const {
    // laidOutCountdown_ is true when the last layout had a countdown, so being equal to isEmpty()
    // means that the countdown came or went. Only its presence is compared, not its text, so a
    // tick alone asks for no new layout.
    if (width != width_ || state.expired != laidOutExpired_ || state.remaining.isEmpty() == laidOutCountdown_) {
        return true;
    }
    // This must stay the same condition as in layout; if the two differed, a layout would be asked
    // for again and again without changing anything. The window is tested first, so
    // canRecallMessage is not called for messages outside it.
    const bool recall = withinRecallWindow(now) && env_.canRecallMessage && env_.canRecallMessage(message_);
    if (recall != showRecall_) {
        return true;
    }
    if (content_.body == BubbleBody::image && !media_.address.isEmpty() && env_.loader &&
        env_.loader->state(media_.address) == MediaLoader::State::loaded) {
        // The picture's proportions decide the height of the body. A layout made while the picture
        // was still loading left imageSize_ unset, so its arrival shows up here as a difference
        // and brings the new height.
        const QSizeF size = env_.loader->pixmap(media_.address).size();
        return size != imageSize_;
    }
    return false;
}

void MessageBubble::layoutText(qreal maxWidth) {
    text_ = std::make_unique<QTextLayout>(content_.text, font(14, QFont::Normal, content_.textIsPlaceholder));
    QTextOption option;
    // Breaks at words, but also inside a word that is longer than a line, so that a long web
    // address cannot run past maxWidth.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setTextOption(option);
    if (!links_.isEmpty()) {
        QList<QTextLayout::FormatRange> formats;
        for (const LinkSpan& link : links_) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(link.start);
            range.length = static_cast<int>(link.length);
            // Only the underline is set; the colour of a link stays that of the pen in paintBody.
            range.format.setFontUnderline(true);
            formats.append(range);
        }
        text_->setFormats(formats);
    }
    // QTextLayout creates lines only between beginLayout and endLayout, and an invalid line means
    // that the text is used up. The positions set here are relative to the text's own top left
    // corner; textOrigin_ is added when drawing and when testing a position.
    text_->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = text_->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    text_->endLayout();
}

// Sets the sender and the lines that paintQuote draws and returns the height of their box. A found
// message takes precedence over the texts sent along in the metadata. If sender and text both come
// out empty, the single line in italics takes their place.
qreal MessageBubble::layoutQuote(qreal width) {
    QString sender;
    QString text;
    if (quoted_) {
        const ReplyPreviewLines lines = replyPreviewLines(*quoted_);
        sender = lines.sender;
        text = lines.text;
    } else {
        sender = metadataText(message_, "replyFallbackSender");
        text = metadataText(message_, "replyFallbackText");
    }
    sender = boundedText(sender, kShortTextMaxUnits);
    text = boundedText(text, kShortTextMaxUnits);
    quoteSender_ = sender;
    quoteText_ = text;
    quoteLines_.clear();
    quoteFallbackItalic_ = sender.isEmpty() && text.isEmpty();
    // The 3 is the coloured bar and 8 the space on each side, so a width of 200 leaves 181.
    // paintQuote uses the same numbers.
    const qreal inner = std::max<qreal>(20, width - 3 - 2 * 8);
    const QFont small = font(11);
    if (quoteFallbackItalic_) {
        quoteLines_ << elideToWidth(kQuoteMissing, QFontMetricsF(font(11, QFont::Normal, true)), inner);
    } else if (!text.isEmpty()) {
        // At most two lines, the second cut with an ellipsis.
        QTextLayout layout(text, small);
        // Only the first line is created, to learn where the text breaks. The rest is not wrapped
        // but elided, which limits the quote to two lines.
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(inner);
        const int firstEnd = first.textStart() + first.textLength();
        layout.endLayout();
        if (firstEnd >= text.size()) {
            quoteLines_ << text;
        } else {
            // trimmed drops the space at which the line was broken.
            quoteLines_ << text.left(firstEnd).trimmed();
            quoteLines_ << elideToWidth(text.mid(firstEnd), QFontMetricsF(small), inner);
        }
    }
    const qreal lh = lineHeight(small);
    qreal h = 2 * kQuotePad + lh * quoteLines_.size();
    if (!sender.isEmpty()) {
        h += lh;
    }
    return h;
}

// Works in content coordinates first: y grows with each part and natural holds the widest one. The
// width of the bubble is known only after the last part, and the place of an own bubble depends on
// it, so the rectangles are moved to row coordinates at the end. The order of the steps is the
// order of the parts on screen.
void MessageBubble::layout(int width, const QDateTime& now, const BubbleViewState& state) {
    // These three values record what the layout was made for; needsLayout compares the next
    // request with them.
    width_ = width;
    laidOutExpired_ = state.expired;
    laidOutCountdown_ = !state.remaining.isEmpty();
    content_ = describeBubble(message_, options_.isOwn, state.expired, options_.selectionMode);
    showRecall_ = withinRecallWindow(now) && env_.canRecallMessage && env_.canRecallMessage(message_);

    const qreal rowW = width;
    // The bubble takes at most 65 percent of the row but may always have 120: a row of 400 gives
    // 260, with 238 for the content, while a row of 150 gives 120 instead of 97.
    const qreal maxBubble = std::max<qreal>(120, std::floor(rowW * 0.65));
    const qreal maxContent = maxBubble - kPadLeft - kPadRight;
    // At the ends of a group the bubble keeps 4 from the row's edge, within the group only 1, so
    // the bubbles of one group stand closer together.
    const qreal top = options_.firstInGroup ? 4 : 1;
    const qreal bottom = options_.lastInGroup ? 4 : 1;

    // Natural widths and heights, top to bottom, in content coordinates.
    qreal y = 0;
    qreal natural = 0;
    const bool reaction = content_.body == BubbleBody::reaction;

    qreal quoteH = 0;
    if (content_.hasQuote && !reaction) {
        quoteH = layoutQuote(maxContent);
        const QFont small = font(11);
        qreal qw = textWidth(font(11, QFont::Bold), quoteSender_);
        for (const QString& l : quoteLines_) {
            qw = std::max(qw, textWidth(quoteFallbackItalic_ ? font(11, QFont::Normal, true) : small, l));
        }
        // The 3 and the 16 are the bar and the side spaces that layoutQuote took off; they are
        // added back to get the width of the whole box.
        natural = std::max(natural, std::min(maxContent, qw + 3 + 16));
        quote_ = QRectF(0, y, 0, quoteH);  // width set below
        y += quoteH + 4;
    } else {
        quote_ = QRectF();
    }

    vaporChip_ = QRectF();
    if (content_.vapor && !reaction) {
        // Bolt, a gap of 3, the label and 6 at each end: a label 40 wide gives a chip of 65. paint
        // places the bolt and the label with the same numbers.
        const qreal cw = kChipBolt + 3 + textWidth(font(9), content_.vaporLabel) + 12;
        vaporChip_ = QRectF(0, y, cw, lineHeight(font(10)) + 4);
        natural = std::max(natural, cw);
        y += vaporChip_.height() + 6;
    }

    // A null rectangle means "not shown" to painting, hit test and accessible description. Without
    // these resets, a part of the previous layout, such as the play button of a message that has
    // expired since, would still be drawn or tapped.
    forwarded_ = QRectF();
    text_.reset();
    media_rect_ = voicePlay_ = voiceSave_ = QRectF();
    imageSize_ = QSizeF();
    // The order of the cases (reaction, then expired, then the kind of body) has to match
    // paintBody, which draws into the body_ sized here.
    if (reaction) {
        const QFont f = font(18);
        const qreal w = textWidth(f, content_.reactionEmoji) + 20;
        body_ = QRectF(0, y, w, lineHeight(f) + 8);
    } else if (content_.expired) {
        const QFont f = font(13, QFont::Normal, true);
        body_ = QRectF(0, y, std::min(maxContent, textWidth(f, kExpiredText)), lineHeight(f));
    } else {
        switch (content_.body) {
        case BubbleBody::text: {
            if (content_.forwarded) {
                const QFont f = font(10, QFont::Normal, true);
                forwarded_ = QRectF(0, y, textWidth(f, kForwardedText), lineHeight(f));
                natural = std::max(natural, forwarded_.width());
                y += forwarded_.height() + 2;
            }
            layoutText(maxContent);
            qreal tw = 0;
            // The text was wrapped at the maximum width, but the widest line decides the width of
            // the body, so a short message gets a narrow bubble.
            for (int i = 0; i < text_->lineCount(); ++i) {
                tw = std::max(tw, text_->lineAt(i).naturalTextWidth());
            }
            const qreal th = text_->boundingRect().height();
            body_ = QRectF(0, y, std::min(maxContent, std::ceil(tw)), std::ceil(th));
            break;
        }
        case BubbleBody::image: {
            // The height is 150 while the picture loads or after it failed, and 200 without an
            // address. Once loaded, it follows the proportions at a width of 200, within 80 and
            // 320: 1000 x 500 gives 100, while 500 x 2000 would need 800 and gets 320.
            qreal h = 150;
            if (media_.address.isEmpty()) {
                h = 200;
            } else if (env_.loader && env_.loader->state(media_.address) == MediaLoader::State::loaded) {
                imageSize_ = env_.loader->pixmap(media_.address).size();
                if (imageSize_.width() > 0) {
                    h = std::clamp(200.0 * imageSize_.height() / imageSize_.width(), 80.0, 320.0);
                }
            }
            body_ = QRectF(0, y, std::min<qreal>(200, maxContent), std::round(h));
            break;
        }
        // The cards have a fixed height and a width that depends only on the row; a long file name
        // is elided when painted and does not widen the bubble.
        case BubbleBody::video:
        case BubbleBody::file: body_ = QRectF(0, y, std::min<qreal>(280, maxContent), 64); break;
        case BubbleBody::voice: body_ = QRectF(0, y, std::min<qreal>(260, maxContent), 56); break;
        case BubbleBody::reaction: break;
        }
    }
    natural = std::max(natural, body_.width());
    y += body_.height();

    countdown_ = QRectF();
    if (!state.remaining.isEmpty() && !content_.expired && !reaction) {
        const QFont f = font(10, QFont::Bold);
        y += 4;
        countdown_ = QRectF(0, y, textWidth(f, QStringLiteral("⏱ ") + state.remaining) + 4, lineHeight(f));
        natural = std::max(natural, countdown_.width());
        y += countdown_.height();
    }

    y += 4;
    const QFont timeFont = font(10);
    qreal timeW = textWidth(timeFont, content_.time);
    // An own message keeps a gap of 4 and 13 for the status mark even when it has no mark, so the
    // time does not jump sideways when one appears.
    if (options_.isOwn) {
        timeW += 4 + 13;
    }
    timeRow_ = QRectF(0, y, timeW, std::max<qreal>(13, lineHeight(timeFont)));
    natural = std::max(natural, timeW);
    y += timeRow_.height();

    recall_ = QRectF();
    if (showRecall_) {
        const QFont f = font(10, QFont::Bold);
        y += 4;
        recall_ = QRectF(0, y, kRecallIcon + 4 + textWidth(f, kRecallText), std::max(kRecallIcon, lineHeight(f)));
        natural = std::max(natural, recall_.width());
        y += recall_.height();
    }

    // Some parts, such as the vapor chip and the time, report their width without a limit, so the
    // maximum is applied once more here.
    const qreal contentW = std::min(maxContent, std::ceil(natural));
    const qreal bottomPad = chips_.isEmpty() ? 6 : 16;
    const qreal bw = contentW + kPadLeft + kPadRight;
    const qreal bh = kPadTop + y + bottomPad;
    // The bubble keeps 8 from its side of the row: in a row of 400, an own bubble 200 wide starts
    // at 192 and a peer's at 8.
    const qreal bx = options_.isOwn ? rowW - 8 - bw : 8;
    bubble_ = QRectF(bx, top, bw, bh);

    // Content rectangles to row coordinates.
    const QPointF o(bx + kPadLeft, top + kPadTop);
    auto place = [&](QRectF& r) {
        if (!r.isNull()) {
            r.translate(o);
        }
    };
    // QRectF counts as null only when width and height are both 0, so the quote box, still 0 wide
    // but with its height set, is found here and can take the full content width.
    if (!quote_.isNull()) {
        quote_.setWidth(contentW);
    }
    place(quote_);
    place(vaporChip_);
    place(forwarded_);
    place(body_);
    // Taken after body_ has moved, since the line positions of the text layout are relative to
    // this point in row coordinates.
    textOrigin_ = body_.topLeft();
    place(countdown_);
    // Aligned right while the row is still in content coordinates, where contentW is the right
    // edge; after place, the offset would have to be added.
    timeRow_.moveLeft(contentW - timeRow_.width());
    place(timeRow_);
    place(recall_);
    // Texts, reactions and expired messages keep a null media_rect_, so hitTest reports no media
    // target for them.
    if (content_.body != BubbleBody::text && !reaction && !content_.expired) {
        media_rect_ = body_;
        if (content_.body == BubbleBody::voice) {
            // Both buttons are 44 square and centred in the body, which leaves 6 above and below
            // at its height of 56.
            voicePlay_ = QRectF(body_.left(), body_.top() + (body_.height() - 44) / 2, 44, 44);
            voiceSave_ = QRectF(body_.right() - 44, body_.top() + (body_.height() - 44) / 2, 44, 44);
        }
    }

    // Reaction chips: over the bubble's lower edge, their bottom on the bottom of the gap below.
    chipRects_.clear();
    qreal rowBottom = bubble_.bottom();
    if (!chips_.isEmpty()) {
        const QFont emojiFont = font(13);
        const QFont countFont = font(11, QFont::Bold);
        const qreal chipH = std::max(lineHeight(emojiFont), lineHeight(countFont)) + 6;
        QList<qreal> widths;
        for (const ReactionChipData& chip : chips_) {
            // Emoji, a gap of 4, the count and 8 at each end: an emoji 18 wide and a count 7 wide
            // give 45.
            widths << textWidth(emojiFont, boundedText(chip.emoji, kChipEmojiMaxUnits)) + 4 + textWidth(countFont, QString::number(chip.count)) + 16;
        }
        // Flow left to right, wrapping within the bubble's maximum width.
        QList<QList<int>> lines{{}};
        qreal lineW = 0;
        for (int i = 0; i < widths.size(); ++i) {
            // With a maximum bubble of 260 the limit is 252: of three chips 90 wide, two take 184
            // and the third, which would need 278, starts a new line. The first chip of a line is
            // not tested, so one wider than the limit still gets its place and leaves no empty
            // line before it.
            if (!lines.last().isEmpty() && lineW + 4 + widths[i] > maxBubble - 8) {
                lines.append(QList<int>());
                lineW = 0;
            }
            lineW += (lines.last().isEmpty() ? 0 : 4) + widths[i];
            lines.last().append(i);
        }
        const qreal blockBottom = bubble_.bottom() + kChipGap;
        chipRects_.resize(chips_.size());
        for (int li = 0; li < lines.size(); ++li) {
            const qreal yTop = blockBottom - (lines.size() - li) * chipH - (lines.size() - 1 - li) * 4;
            qreal total = 0;
            for (int i : lines[li]) {
                total += widths[i] + 4;
            }
            total -= 4;
            // The chips keep to the sender's side, 8 in from the bubble's edge. total, without the
            // gap after the last chip, is needed to find the start of a line that is aligned
            // right.
            qreal x = options_.isOwn ? bubble_.right() - 8 - total : bubble_.left() + 8;
            for (int i : lines[li]) {
                chipRects_[i] = QRectF(x, yTop, widths[i], chipH);
                x += widths[i] + 4;
            }
        }
        rowBottom = blockBottom;
    }
    // Rounded up, so that the row is not a fraction too short for the bubble or its chips.
    height_ = static_cast<int>(std::ceil(rowBottom + bottom));
}

// The rectangle covers the link on its first line only: when the link wraps, it ends where that
// line ends. It is at least 1 wide, and it is null before a layout with text or for an index out
// of range.
QRectF MessageBubble::linkRect(int index) const {
    if (!text_ || index < 0 || index >= links_.size()) {
        return QRectF();
    }
    const LinkSpan& link = links_[index];
    QTextLine line = text_->lineForTextPosition(static_cast<int>(link.start));
    if (!line.isValid()) {
        return QRectF();
    }
    const qreal x1 = line.cursorToX(static_cast<int>(link.start));
    const int endInLine = std::min<int>(static_cast<int>(link.start + link.length), line.textStart() + line.textLength());
    const qreal x2 = line.cursorToX(endInLine);
    return QRectF(textOrigin_.x() + x1, textOrigin_.y() + line.y(), std::max<qreal>(1, x2 - x1), line.height());
}

namespace {

// `position` moved to the grapheme boundary at or before it (forward when `forward`).
int snapToGrapheme(const QString& text, int position, bool forward) {
    position = std::clamp(position, 0, static_cast<int>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // A position between the two units of a surrogate pair is not a boundary: it moves back before
    // the pair, or past it when forward is set.
    finder.setPosition(position);
    if (finder.isAtBoundary()) {
        return position;
    }
    const qsizetype snapped = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder gives -1 when there is no boundary in that direction; the clamped position is
    // kept then.
    return snapped < 0 ? position : static_cast<int>(snapped);
}

}  // namespace

// Both textContains and the highlight in paintBody ask this, so a selection is not drawn for a
// text on which none can be started.
bool MessageBubble::isTextSelectable() const {
    return text_ && content_.body == BubbleBody::text && !content_.textIsPlaceholder && !content_.expired &&
           !options_.selectionMode && !content_.text.isEmpty();
}

bool MessageBubble::textContains(const QPointF& pos) const {
    if (!isTextSelectable() || !body_.contains(pos)) {
        return false;
    }
    const QPointF local = pos - textOrigin_;
    for (int i = 0; i < text_->lineCount(); ++i) {
        const QTextLine line = text_->lineAt(i);
        if (local.y() >= line.y() && local.y() < line.y() + line.height()) {
            // body_ is as wide as the longest line, so a point beyond the end of a shorter line
            // lies in the body but not on text. The 2 leaves some room to catch the end of a line.
            return local.x() <= line.naturalTextWidth() + 2;
        }
    }
    return false;
}

// Unlike textContains this takes a point anywhere, so a drag that leaves the text still has an
// end: above the first line it is 0, below the last line the length of the text.
int MessageBubble::textCursorAt(const QPointF& pos) const {
    if (!text_ || text_->lineCount() == 0) {
        return 0;
    }
    const QPointF local = pos - textOrigin_;
    const QTextLine first = text_->lineAt(0);
    if (local.y() < first.y()) {
        return 0;
    }
    for (int i = 0; i < text_->lineCount(); ++i) {
        const QTextLine line = text_->lineAt(i);
        // Testing the lower edge is enough, as the lines above have been passed already.
        if (local.y() < line.y() + line.height()) {
            // Takes the nearest gap between characters, since a selection starts and ends between
            // them; hitTest asks for the character under the point instead.
            return snapToGrapheme(content_.text, line.xToCursor(local.x(), QTextLine::CursorBetweenCharacters), false);
        }
    }
    return static_cast<int>(content_.text.size());
}

// Takes the two ends in either order. The start moves back and the end forward to the nearest
// boundary, so a character made of several units is copied whole or not at all.
QString MessageBubble::textBetween(int start, int end) const {
    const QString& text = content_.text;
    if (start > end) {
        std::swap(start, end);
    }
    start = snapToGrapheme(text, start, false);
    end = snapToGrapheme(text, end, true);
    return start < end ? text.mid(start, end - start) : QString();
}

QRectF MessageBubble::cursorRect(int position) const {
    if (!text_) {
        return QRectF();
    }
    const QTextLine line = text_->lineForTextPosition(std::clamp(position, 0, static_cast<int>(content_.text.size())));
    if (!line.isValid()) {
        return QRectF();
    }
    return QRectF(textOrigin_.x() + line.cursorToX(position), textOrigin_.y() + line.y(), 1, line.height());
}

// Tests the parts that lie on top first. The chips come before the bubble because they overlap its
// edge and reach below it, and they answer in selection mode too. In that mode the rest of the
// bubble is a single target, so links, quotes and media do not react.
BubbleHit MessageBubble::hitTest(const QPointF& pos) const {
    for (int i = 0; i < chipRects_.size(); ++i) {
        if (chipRects_[i].contains(pos)) {
            return {BubbleHitKind::reaction, chips_[i].emoji, i};
        }
    }
    if (!bubble_.contains(pos)) {
        // Only the height is tested here: a point beside the bubble still belongs to the row.
        return {pos.y() >= 0 && pos.y() < height_ ? BubbleHitKind::row : BubbleHitKind::none, {}, -1};
    }
    if (options_.selectionMode) {
        return {BubbleHitKind::bubble, {}, -1};
    }
    if (!recall_.isNull() && recall_.contains(pos)) {
        return {BubbleHitKind::recallLink, {}, -1};
    }
    // A quote whose message was not found has nothing to lead to; the tap falls through and counts
    // as one on the bubble.
    if (!quote_.isNull() && quote_.contains(pos) && quoted_) {
        return {BubbleHitKind::quote, *message_.replyToId(), -1};
    }
    if (text_ && body_.contains(pos) && !links_.isEmpty()) {
        const QPointF local = pos - textOrigin_;
        for (int i = 0; i < text_->lineCount(); ++i) {
            QTextLine line = text_->lineAt(i);
            if (local.y() >= line.y() && local.y() < line.y() + line.height()) {
                // For a point past the end of the line, xToCursor would still give the nearest
                // character, and a tap on the empty space behind a link would open it.
                if (local.x() > line.naturalTextWidth()) {
                    break;
                }
                // Gives the character under the point, not the nearest gap; otherwise the right
                // half of the letter before a link would already belong to the link.
                const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
                for (const LinkSpan& link : links_) {
                    if (cursor >= link.start && cursor < link.start + link.length) {
                        return {BubbleHitKind::link, link.url, -1};
                    }
                }
                break;
            }
        }
    }
    if (!media_rect_.isNull() && media_rect_.contains(pos)) {
        switch (content_.body) {
        case BubbleBody::image:
            return media_.address.isEmpty() ? BubbleHit{BubbleHitKind::bubble, {}, -1}
                                            : BubbleHit{BubbleHitKind::image, media_.address, -1};
        case BubbleBody::video:
        case BubbleBody::file:
            // Without an address (none sent, or one the resolver refused) the tap is still the
            // card's: it tells that the file is not available.
            return {BubbleHitKind::file, media_.address, -1};
        case BubbleBody::voice:
            if (voicePlay_.contains(pos)) {
                return {BubbleHitKind::voicePlay, media_.address, -1};
            }
            if (voiceSave_.contains(pos)) {
                return {BubbleHitKind::voiceSave, media_.address, -1};
            }
            // Between the two buttons, a tap on a voice message counts as one on the bubble.
            break;
        default: break;
        }
    }
    return {BubbleHitKind::bubble, {}, -1};
}

QString MessageBubble::accessibleText() const {
    return bubbleAccessibleLabel(message_, options_.isOwn, options_.senderName, content_.expired);
}

// Mostly goes by the rectangles from layout, so that a quote, chip or countdown that is not drawn
// is not read out either. The parts follow the order on screen, with the reactions last.
QString MessageBubble::accessibleDescription(const BubbleViewState& state) const {
    QStringList parts;
    if (!quote_.isNull()) {
        const QString quoted = quoteFallbackItalic_ ? kQuoteMissing
                               : quoteSender_.isEmpty() ? quoteText_
                               : quoteText_.isEmpty()   ? quoteSender_
                                                        : quoteSender_ + QStringLiteral(": ") + quoteText_;
        parts << QStringLiteral("Antwort auf ") + quoted;
    }
    if (!vaporChip_.isNull()) {
        parts << QStringLiteral("Vapor ") + content_.vaporLabel;
    }
    if (!content_.expired) {
        switch (content_.body) {
        case BubbleBody::text:
            if (!forwarded_.isNull()) parts << kForwardedText;
            if (content_.textIsPlaceholder) parts << content_.text;
            break;
        case BubbleBody::reaction: parts << content_.reactionEmoji; break;
        case BubbleBody::video:
        case BubbleBody::file: {
            parts << boundedText(media_.name, kShortTextMaxUnits) << fileCardLine();
            break;
        }
        // At least one second, as in paintVoice, so an unknown duration reads "0:01" in both
        // places.
        case BubbleBody::voice: parts << formatVoiceDuration(std::max(1, voiceDurationSeconds(message_))); break;
        case BubbleBody::image: break;
        }
    }
    if (!countdown_.isNull()) {
        parts << QStringLiteral("⏱ ") + state.remaining;
    }
    for (const ReactionChipData& chip : chips_) {
        parts << boundedText(chip.emoji, kChipEmojiMaxUnits) + QLatin1Char(' ') + QString::number(chip.count);
    }
    // Missing names or emojis leave empty parts, which would show up as doubled commas in the
    // joined text.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// ---- painting ------------------------------------------------------------------------------------

void MessageBubble::paint(QPainter& p, const QPointF& origin, const BubbleViewState& state) const {
    p.save();
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A tint of 0 or more from the view state replaces the one from the options, even when it is
    // 0. A negative one leaves the choice to the options, where selected wins over highlighted.
    const double tint = state.tint >= 0 ? state.tint : options_.selected ? 0.22 : options_.highlighted ? 0.14 : 0.0;
    if (tint > 0) {
        p.fillRect(QRectF(0, 0, width_, height_), rgba(colors::orange, tint));
    }
    if (state.swipeOffset > 0) {
        const double t = state.swipeProgress;
        // The arrow grows with the swipe from 60 to 100 percent of 22, so half the progress gives
        // 17.6. It stays centred in the same 22 wide space that starts at 12.
        const qreal size = 22 * (0.6 + 0.4 * t);
        const QRectF arrow(12 + (22 - size) / 2, (height_ - size) / 2, size, size);
        p.setOpacity(t);
        paintChatIcon(p, ChatIcon::Reply, arrow, QColor::fromRgba(t >= 1.0 ? colors::orange : colors::grey));
        p.setOpacity(1);
        // Moved only now, so that the tint and the arrow keep their place while the bubble slides
        // away from them.
        p.translate(state.swipeOffset, 0);
    }

    // Shadow, fill and border.
    const bool tailRight = options_.isOwn;
    const qreal r = 16;
    // The last bubble of a group gets a corner of 4 instead of 16 at the bottom on its sender's
    // side; in the others all four corners are alike.
    const qreal tail = options_.lastInGroup ? 4 : r;
    const QPainterPath shape = roundedPath(bubble_, r, r, tailRight ? tail : r, tailRight ? r : tail);
    if (content_.vapor) {
        // The glow is made of three strokes, the widest and faintest first: widths 7, 5 and 3 with
        // opacities of about 0.06, 0.08 and 0.13. They add up towards the edge, which looks soft
        // without a blur.
        for (int i = 3; i >= 1; --i) {
            p.setPen(QPen(rgba(colors::cyan, 0.25 / (i + 1)), 2.0 * i + 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
        }
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(colors::black, 0.35));
        p.drawPath(shape.translated(0, 1.5));
    }
    QColor fill;
    switch (content_.fill) {
    case BubbleFill::expired: fill = rgba(colors::border, 0.3); break;
    case BubbleFill::vaporOwn: fill = QColor::fromRgba(chatcolors::vaporOwnFill); break;
    case BubbleFill::vaporPeer: fill = AppTheme::current().raisedSurface(); break;
    case BubbleFill::own: {
        // The colours are mixed into an opaque one, 84 percent surface and 16 percent orange. A
        // translucent orange would let the shadow drawn just before show through the bubble.
        const QColor base = QColor::fromRgba(colors::surface);
        const QColor accent = QColor::fromRgba(colors::orange);
        fill = QColor::fromRgbF(base.redF() * 0.84 + accent.redF() * 0.16, base.greenF() * 0.84 + accent.greenF() * 0.16,
                                base.blueF() * 0.84 + accent.blueF() * 0.16);
        break;
    }
    case BubbleFill::peer: fill = AppTheme::current().raisedSurface(); break;
    }
    const QColor border = content_.vapor    ? rgba(colors::cyan, 0.4)
                          : options_.isOwn ? rgba(colors::orange, 0.35)
                                           : QColor::fromRgba(colors::darkBorder);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawPath(shape);

    if (!quote_.isNull()) {
        paintQuote(p);
    }
    if (!vaporChip_.isNull()) {
        p.setPen(QPen(rgba(colors::cyan, 0.4), 0.5));
        p.setBrush(rgba(colors::cyan, 0.15));
        p.drawRoundedRect(vaporChip_, 6, 6);
        paintChatIcon(p, ChatIcon::Bolt,
                      QRectF(vaporChip_.left() + 6, vaporChip_.center().y() - kChipBolt / 2, kChipBolt, kChipBolt),
                      rgba(colors::cyan, 0.9));
        p.setPen(rgba(colors::cyan, 0.9));
        p.setFont(font(9));
        p.drawText(QRectF(vaporChip_.left() + 6 + kChipBolt + 3, vaporChip_.top(), vaporChip_.width(), vaporChip_.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, content_.vaporLabel);
    }
    paintBody(p, state);

    if (!countdown_.isNull()) {
        p.setPen(QColor::fromRgba(colors::cyan));
        p.setFont(font(10, QFont::Bold));
        p.drawText(countdown_, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("⏱ ") + state.remaining);
    }

    // Time and status.
    p.setFont(font(10));
    p.setPen(options_.isOwn ? rgba(chatcolors::ownText, 0.7) : QColor::fromRgba(colors::grey));
    // The time starts at the left of its row and the mark ends at the right. The 17 that layout
    // added for own messages is what keeps them apart.
    const qreal timeW = textWidth(font(10), content_.time);
    p.drawText(QRectF(timeRow_.left(), timeRow_.top(), timeW, timeRow_.height()), Qt::AlignLeft | Qt::AlignVCenter,
               content_.time);
    if (content_.status != StatusMark::none) {
        const QRectF icon(timeRow_.right() - 13, timeRow_.top() + (timeRow_.height() - 13) / 2, 13, 13);
        switch (content_.status) {
        case StatusMark::clock: paintChatIcon(p, ChatIcon::Clock, icon, QColor::fromRgba(colors::grey)); break;
        case StatusMark::check: paintChatIcon(p, ChatIcon::Check, icon, QColor::fromRgba(colors::grey)); break;
        case StatusMark::doubleCheck:
            paintChatIcon(p, ChatIcon::DoubleCheck, icon, QColor::fromRgba(colors::green));
            break;
        case StatusMark::doubleCheckRead:
            // A copy drawn 1 larger on each side at half opacity lies under the mark and gives it
            // a faint glow.
            paintChatIcon(p, ChatIcon::DoubleCheck, icon.adjusted(-1, -1, 1, 1), rgba(colors::cyan, 0.5));
            paintChatIcon(p, ChatIcon::DoubleCheck, icon, QColor::fromRgba(colors::cyan));
            break;
        case StatusMark::none: break;
        }
    }
    if (!recall_.isNull()) {
        paintChatIcon(p, ChatIcon::Undo,
                      QRectF(recall_.left(), recall_.center().y() - kRecallIcon / 2, kRecallIcon, kRecallIcon),
                      QColor::fromRgba(colors::green));
        p.setPen(QColor::fromRgba(colors::green));
        p.setFont(font(10, QFont::Bold));
        p.drawText(recall_.adjusted(kRecallIcon + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, kRecallText);
    }
    paintChips(p, state);
    p.restore();
}

void MessageBubble::paintQuote(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(colors::black, 0.28));
    p.drawRoundedRect(quote_, 10, 10);
    p.save();
    // The bar is a plain rectangle, so the clip gives it the rounded corners of the box; restore
    // lifts the clip before the texts are drawn.
    p.setClipPath(AppShape::rounded(quote_, 10));
    p.fillRect(QRectF(quote_.left(), quote_.top(), 3, quote_.height()), QColor::fromRgba(colors::orange));
    p.restore();
    const QFont small = font(11);
    const qreal lh = lineHeight(small);
    qreal y = quote_.top() + kQuotePad;
    const qreal x = quote_.left() + 3 + 8;
    const qreal w = quote_.width() - 3 - 16;
    if (!quoteSender_.isEmpty()) {
        p.setFont(font(11, QFont::Bold));
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(QRectF(x, y, w, lh), Qt::AlignLeft | Qt::AlignVCenter,
                   elideToWidth(quoteSender_, QFontMetricsF(p.font()), w));
        y += lh;
    }
    p.setFont(quoteFallbackItalic_ ? font(11, QFont::Normal, true) : small);
    p.setPen(QColor::fromRgba(colors::grey));
    // layoutQuote cut the lines for the largest width a bubble can have; here they are cut once
    // more for the width the box finally got.
    for (const QString& line : quoteLines_) {
        p.drawText(QRectF(x, y, w, lh), Qt::AlignLeft | Qt::AlignVCenter,
                   elideToWidth(line, QFontMetricsF(p.font()), w));
        y += lh;
    }
}

void MessageBubble::paintBody(QPainter& p, const BubbleViewState& state) const {
    if (content_.body == BubbleBody::reaction) {
        const bool own = options_.isOwn;
        p.setPen(QPen(QColor::fromRgba(own ? colors::orange : colors::border), 1));
        p.setBrush(rgba(own ? colors::orange : colors::darkBorder, 0.4));
        p.drawRoundedRect(body_, 12, 12);
        p.setFont(font(18));
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(body_, Qt::AlignCenter, content_.reactionEmoji);
        return;
    }
    if (content_.expired) {
        p.setFont(font(13, QFont::Normal, true));
        p.setPen(QColor::fromRgba(colors::grey));
        p.drawText(body_, Qt::AlignLeft | Qt::AlignVCenter, kExpiredText);
        return;
    }
    switch (content_.body) {
    case BubbleBody::text:
        if (!forwarded_.isNull()) {
            p.setFont(font(10, QFont::Normal, true));
            p.setPen(QColor::fromRgba(colors::grey));
            p.drawText(forwarded_, Qt::AlignLeft | Qt::AlignVCenter, kForwardedText);
        }
        if (text_) {
            QRgb color = options_.isOwn ? chatcolors::ownText : colors::orange;
            if (content_.textIsPlaceholder) {
                color = colors::grey;
            }
            p.setPen(QColor::fromRgba(color));
            QList<QTextLayout::FormatRange> selections;
            // The ends are in the order they were set, so a selection dragged backwards has start
            // and end swapped. Equal ends draw no highlight.
            const int start = std::min(state.textSelectionStart, state.textSelectionEnd);
            const int end = std::max(state.textSelectionStart, state.textSelectionEnd);
            if (end > start && isTextSelectable()) {
                const QPalette palette = AppTheme::current().palette();
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = end - start;
                // The active colours are named explicitly, so the selection looks the same when
                // the window is not active.
                range.format.setBackground(palette.color(QPalette::Active, QPalette::Highlight));
                range.format.setForeground(palette.color(QPalette::Active, QPalette::HighlightedText));
                selections.append(range);
            }
            // Stacked marks of a peer's text may reach far beyond their line: the text stays
            // within its bubble.
            p.save();
            // Intersecting keeps a clip that the painter already has, instead of replacing it with
            // a larger area. The few units of margin leave room for letters that lean slightly out
            // of their box.
            p.setClipRect(body_.adjusted(-2, -4, 2, 4), Qt::IntersectClip);
            text_->draw(&p, textOrigin_, selections);
            p.restore();
        }
        break;
    case BubbleBody::image: paintImage(p, body_); break;
    case BubbleBody::video: {
        // The play sign sits at the card's right end, vertically centred, and the card's texts
        // end before it: in the middle of the card it would hide the file name.
        const QRectF sign(body_.right() - 8 - 48, body_.center().y() - 24, 48, 48);
        // In a card 280 wide the sign starts at 224, so the texts end at 216 at the latest.
        paintFileCard(p, body_, sign.left() - 8);
        if (media_.address.isEmpty()) break;  // nothing to play
        p.setPen(Qt::NoPen);
        p.setBrush(rgba(colors::black, 0.5));
        p.drawRoundedRect(sign, 16, 16);
        paintChatIcon(p, ChatIcon::Play, sign.adjusted(8, 8, -8, -8), QColor::fromRgba(colors::orange));
        break;
    }
    case BubbleBody::file: paintFileCard(p, body_); break;
    case BubbleBody::voice: paintVoice(p, body_, state); break;
    case BubbleBody::reaction: break;
    }
}

void MessageBubble::paintImage(QPainter& p, const QRectF& r) const {
    p.save();
    const QPainterPath clip = AppShape::rounded(r, 10);
    p.setClipPath(clip);
    p.fillRect(r, QColor::fromRgba(colors::deepFill));
    if (media_.address.isEmpty()) {
        paintChatIcon(p, ChatIcon::ImageMissing, QRectF(r.center().x() - 16, r.center().y() - 16, 32, 32),
                      QColor::fromRgba(colors::grey));
    } else {
        // Without a loader the picture counts as failed. As state starts the fetch of an address
        // not seen before, painting a picture can be what begins its loading.
        const MediaLoader::State st = env_.loader ? env_.loader->state(media_.address) : MediaLoader::State::failed;
        if (st == MediaLoader::State::loaded) {
            const QPixmap pm = env_.loader->pixmap(media_.address);
            // The picture fills the box and may reach beyond it; the clip cuts the rest. A picture
            // of 1000 x 2000 in a box of 200 x 320 is drawn 200 x 400 and loses 40 at the top and
            // at the bottom.
            const QSizeF scaled = QSizeF(pm.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(target, pm, QRectF(pm.rect()));
        } else if (st == MediaLoader::State::loading) {
            p.setPen(QPen(QColor::fromRgba(colors::orange), 3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree: the arc starts at the top and runs
            // clockwise over three quarters of the circle.
            p.drawArc(QRectF(r.center().x() - 14, r.center().y() - 14, 28, 28), 90 * 16, -270 * 16);
        } else {
            paintChatIcon(p, ChatIcon::BrokenImage, QRectF(r.center().x() - 16, r.center().y() - 16, 32, 32),
                          QColor::fromRgba(colors::red));
        }
    }
    p.restore();
}

// The second line of a file card, used by the painted card and the accessible description alike.
// Without a formatter the size is the bare number. The type comes from the metadata and may have
// any length, hence the cut.
QString MessageBubble::fileCardLine() const {
    if (media_.address.isEmpty()) return notAvailableText();
    const QString sizeText = env_.formatFileSize ? env_.formatFileSize(media_.size) : QString::number(media_.size);
    return boundedText(sizeText + QStringLiteral(" · ") + media_.type, kShortTextMaxUnits);
}

QString MessageBubble::notAvailableText() { return QStringLiteral("Nicht verfügbar"); }

void MessageBubble::paintFileCard(QPainter& p, const QRectF& r, qreal textRight) const {
    // A card without an address is drawn muted, as one that opens nothing.
    const bool available = !media_.address.isEmpty();
    // own is true only with an address, so that a card without one has the same muted colours on
    // both sides of the chat.
    const bool own = options_.isOwn && available;
    p.setPen(available ? Qt::NoPen : QPen(QColor::fromRgba(colors::grey), 1, Qt::DashLine));
    p.setBrush(QColor::fromRgba(own ? colors::orange : available ? colors::darkBorder : colors::deepFill));
    p.drawRoundedRect(r, 10, 10);
    const QColor fg = QColor::fromRgba(own ? colors::black : available ? colors::orange : colors::grey);
    const QRectF icon(r.left() + 12, r.center().y() - 16, 32, 32);
    paintChatIcon(p, iconForMimeType(media_.type), icon, fg);
    const qreal x = icon.right() + 12;
    // A negative textRight sets no limit of its own, and the texts end 12 before the card's edge.
    // In a very narrow card the difference could fall below 0, so the width stops there.
    const qreal w = std::max<qreal>(0, (textRight >= 0 ? std::min(textRight, r.right() - 12) : r.right() - 12) - x);
    const QFont nameFont = font(13, QFont::Medium);
    const QFont lineFont = font(11);
    const qreal nh = lineHeight(nameFont);
    const qreal lh = lineHeight(lineFont);
    // The name, a gap of 4 and the second line are centred as one block: with heights of 16 and 14
    // in a card of 64, the block is 34 high and starts 15 below the top.
    const qreal top = r.center().y() - (nh + 4 + lh) / 2;
    p.setFont(nameFont);
    p.setPen(fg);
    p.drawText(QRectF(x, top, w, nh), Qt::AlignLeft | Qt::AlignVCenter,
               elideToWidth(boundedText(media_.name, kShortTextMaxUnits), QFontMetricsF(nameFont), w));
    p.setFont(lineFont);
    p.setPen(own ? rgba(colors::black, 0.75) : available ? QColor::fromRgba(colors::grey) : QColor::fromRgba(colors::red));
    p.drawText(QRectF(x, top + nh + 4, w, lh), Qt::AlignLeft | Qt::AlignVCenter,
               elideToWidth(fileCardLine(), QFontMetricsF(lineFont), w));
}

void MessageBubble::paintVoice(QPainter& p, const QRectF& r, const BubbleViewState& state) const {
    const bool own = options_.isOwn;
    p.setPen(QPen(rgba(colors::cyan, 0.4), 0.5));
    p.setBrush(QColor::fromRgba(own ? colors::deepFill : colors::darkBorder));
    p.drawRoundedRect(r, 6, 6);
    const QRectF playIcon(voicePlay_.center().x() - 11, voicePlay_.center().y() - 11, 22, 22);
    paintChatIcon(p, state.voicePlaying ? ChatIcon::Pause : ChatIcon::Play, playIcon, QColor::fromRgba(colors::cyan));
    const QRectF saveIcon(voiceSave_.center().x() - 10, voiceSave_.center().y() - 10, 20, 20);
    paintChatIcon(p, ChatIcon::Download, saveIcon, QColor::fromRgba(colors::cyan));
    // The track fills the space between the buttons, 6 after the first and 4 before the second. In
    // a body 260 wide it runs from 50 to 212.
    const qreal x = voicePlay_.right() + 6;
    const qreal w = voiceSave_.left() - 4 - x;
    const QColor durationColor = own ? rgba(colors::cyan, 0.7) : QColor::fromRgba(colors::grey);
    const QFont f = font(11);
    const qreal lh = lineHeight(f);
    // The track is 4 high, then comes a gap of 4 and the duration; the text below is placed at top
    // + 8 for this reason.
    const qreal top = r.center().y() - (4 + 4 + lh) / 2;
    QColor track = durationColor;
    // Scales the opacity the colour already has: for an own message 0.7 becomes 0.21.
    track.setAlphaF(track.alphaF() * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRect(QRectF(x, top, w, 4));
    p.setBrush(QColor::fromRgba(colors::cyan));
    // Clamped, so that a progress slightly beyond the end is not drawn into the save button.
    p.drawRect(QRectF(x, top, w * std::clamp(state.voiceProgress, 0.0, 1.0), 4));
    p.setFont(f);
    p.setPen(durationColor);
    const int seconds = std::max(1, voiceDurationSeconds(message_));
    p.drawText(QRectF(x, top + 8, w, lh), Qt::AlignLeft | Qt::AlignVCenter, formatVoiceDuration(seconds));
}

void MessageBubble::paintChips(QPainter& p, const BubbleViewState& state) const {
    // chips_ is filled in the constructor, but chipRects_ only by layout, which gives both the
    // same length. Before the first layout, the loop would index an empty list.
    if (chipRects_.isEmpty()) {
        return;
    }
    const QFont emojiFont = font(13);
    const QFont countFont = font(11, QFont::Bold);
    for (int i = 0; i < chips_.size(); ++i) {
        const ReactionChipData& chip = chips_[i];
        const QRectF r = chipRects_[i];
        // The reader's own reaction keeps its colour under the pointer; only the other chips
        // change when hovered.
        const QColor fill = chip.isOwn ? rgba(colors::orange, 0.25)
                            : state.hoveredChip == i ? QColor::fromRgba(colors::darkBorder)
                                                     : QColor::fromRgba(colors::deepFill);
        // Behind a translucent fill, the bubble's edge must not show through.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(colors::deepFill));
        p.drawRoundedRect(r, 12, 12);
        p.setPen(QPen(QColor::fromRgba(chip.isOwn ? colors::orange : colors::border), 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 12, 12);
        const QString emoji = boundedText(chip.emoji, kChipEmojiMaxUnits);
        // The emoji is cut and measured exactly as in layout, so the count that follows it ends 8
        // before the chip's right edge.
        const qreal ew = textWidth(emojiFont, emoji);
        p.setFont(emojiFont);
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(QRectF(r.left() + 8, r.top(), ew, r.height()), Qt::AlignCenter, emoji);
        p.setFont(countFont);
        p.setPen(QColor::fromRgba(chip.isOwn ? colors::orange : colors::grey));
        p.drawText(QRectF(r.left() + 8 + ew + 4, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(chip.count));
    }
}

}  // namespace brenvoly
