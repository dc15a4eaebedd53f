#pragma once
// One message of the timeline as a painted bubble: it lays itself out for a row width, paints
// into any painter and answers what lies under a point (link, quote, reaction, recall link,
// media). The timeline view keeps one per visible row; no widget exists per message.
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>

#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/chat/conversation_media.h"
#include "brenvoly_ui/chat/media_info.h"
#include "brenvoly_ui/chat/reaction_summary.h"
#include "shared/models/message.h"

namespace brenvoly {

class MediaLoader;

// What the caller knows about the row.
struct BubbleOptions {
    QString currentUserJid;
    bool isOwn = false;
    QString senderName;
    bool firstInGroup = true;
    bool lastInGroup = true;
    bool recallEnabled = false;
    int recallWindowSeconds = 0;
    bool selectionMode = false;
    bool selected = false;
    bool highlighted = false;
};

// Functions shared by every bubble of a timeline.
struct BubbleEnvironment {
    std::function<QString(const QString&)> resolveMediaUrl;
    std::function<QString(std::int64_t)> formatFileSize;
    // The quoted message of a reply, looked up by id among the timeline's messages.
    std::function<std::optional<Message>(const QString&)> findMessage;
    // Whether this message may still be recalled (asked while the recall window is open).
    std::function<bool(const Message&)> canRecallMessage;
    MediaLoader* loader = nullptr;
};

// View state the timeline keeps per message id (it outlives a bubble's layout).
struct BubbleViewState {
    QString remaining;     // countdown text; empty when none runs
    bool expired = false;  // the countdown reached zero
    double swipeOffset = 0;
    double swipeProgress = 0;
    int hoveredChip = -1;
    bool voicePlaying = false;
    double voiceProgress = 0;  // 0..1
    // Opacity of the row's orange tint while it changes (selection, highlight); negative: the
    // resting value of the options (22 % selected, 14 % highlighted, else none).
    double tint = -1;
    // The selected range of the bubble's text (cursor positions of its text layout); empty when
    // start == end.
    int textSelectionStart = 0;
    int textSelectionEnd = 0;
};

enum class BubbleHitKind { none, row, bubble, link, quote, reaction, recallLink, image, file, voicePlay, voiceSave };

struct BubbleHit {
    BubbleHitKind kind = BubbleHitKind::none;
    QString value;  // link, resolved address, emoji, quoted id
    int index = -1;  // reaction chip
};

class MessageBubble {
public:
    MessageBubble(Message message, BubbleOptions options, const BubbleEnvironment& env);
    ~MessageBubble();
    MessageBubble(const MessageBubble&) = delete;
    MessageBubble& operator=(const MessageBubble&) = delete;

    // Lays the bubble out for a row of `width`; `now` decides whether the recall link shows.
    void layout(int width, const QDateTime& now, const BubbleViewState& state);
    // True when `layout` with these values would give another geometry.
    bool needsLayout(int width, const QDateTime& now, const BubbleViewState& state) const;

    int height() const { return height_; }
    int laidOutWidth() const { return width_; }
    QRectF bubbleRect() const { return bubble_; }
    bool showsRecallLink() const { return showRecall_; }
    // The recall window is open at `now` (whole seconds since the timestamp below the window).
    bool withinRecallWindow(const QDateTime& now) const;
    const Message& message() const { return message_; }
    const BubbleOptions& options() const { return options_; }
    const BubbleContent& content() const { return content_; }
    const QList<ReactionChipData>& chips() const { return chips_; }
    const MediaInfo& media() const { return media_; }
    // The second line of a file or video card: its size and type, or, without an address,
    // `notAvailableText()`.
    QString fileCardLine() const;
    static QString notAvailableText();

    // Paints the row with its top-left corner at `origin`.
    void paint(QPainter& painter, const QPointF& origin, const BubbleViewState& state) const;
    // `pos` relative to the row's top-left corner.
    BubbleHit hitTest(const QPointF& pos) const;

    // Rectangles of the hit areas (row coordinates), for tests and the gallery.
    QRectF quoteRect() const { return quote_; }
    QRectF recallRect() const { return recall_; }
    QRectF mediaRect() const { return media_rect_; }
    QRectF chipRect(int index) const { return index >= 0 && index < chipRects_.size() ? chipRects_[index] : QRectF(); }
    // The on-screen rectangle of the n-th link of the text.
    QRectF linkRect(int index) const;
    int linkCount() const { return static_cast<int>(links_.size()); }
    QRectF voicePlayRect() const { return voicePlay_; }
    QRectF voiceSaveRect() const { return voiceSave_; }

    // Text selection. The text of a text message can be selected unless the chat is in
    // selection mode (there a tap toggles the message) or the message is a placeholder.
    bool isTextSelectable() const;
    // True when `pos` (row coordinates) lies on the laid-out text.
    bool textContains(const QPointF& pos) const;
    // The cursor position nearest to `pos` (row coordinates), on a grapheme boundary; points above
    // or below the text go to its start or end.
    int textCursorAt(const QPointF& pos) const;
    // The text between two cursor positions (limited to the text, widened to whole graphemes).
    QString textBetween(int start, int end) const;
    // The rectangle of the text (row coordinates); null without selectable text.
    QRectF textRect() const { return text_ ? body_ : QRectF(); }
    // The rectangle on screen of the text at cursor position `position` (row coordinates, 1 px wide).
    QRectF cursorRect(int position) const;

    QString accessibleText() const;
    // What the bubble shows besides its label, for screen readers: the quote, the forwarded mark,
    // the vapor chip and countdown, the media card's lines and the reactions ("" when nothing).
    QString accessibleDescription(const BubbleViewState& state) const;

private:
    struct Line;
    void layoutText(qreal maxWidth);
    qreal layoutQuote(qreal width);
    void paintBody(QPainter& p, const BubbleViewState& state) const;
    void paintQuote(QPainter& p) const;
    void paintChips(QPainter& p, const BubbleViewState& state) const;
    // `textRight`: where the name and the size line end at the latest (negative: 12 before the
    // card's right edge).
    void paintFileCard(QPainter& p, const QRectF& r, qreal textRight = -1) const;
    void paintVoice(QPainter& p, const QRectF& r, const BubbleViewState& state) const;
    void paintImage(QPainter& p, const QRectF& r) const;

    Message message_;
    BubbleOptions options_;
    const BubbleEnvironment& env_;
    BubbleContent content_;
    QList<ReactionChipData> chips_;
    MediaInfo media_;
    std::optional<Message> quoted_;
    QList<LinkSpan> links_;

    // Geometry of the last layout (row coordinates, before the swipe offset).
    int width_ = -1;
    int height_ = 0;
    bool laidOutExpired_ = false;
    bool laidOutCountdown_ = false;
    bool showRecall_ = false;
    QSizeF imageSize_;
    QRectF bubble_;
    QRectF quote_;
    QString quoteSender_;
    QString quoteText_;
    QStringList quoteLines_;
    bool quoteFallbackItalic_ = false;
    QRectF vaporChip_;
    QRectF forwarded_;
    QRectF body_;
    std::unique_ptr<QTextLayout> text_;
    QPointF textOrigin_;
    QRectF countdown_;
    QRectF timeRow_;
    QRectF recall_;
    QRectF media_rect_;
    QRectF voicePlay_;
    QRectF voiceSave_;
    QList<QRectF> chipRects_;
};

}  // namespace brenvoly
