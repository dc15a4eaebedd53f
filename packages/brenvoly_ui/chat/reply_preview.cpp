#include "brenvoly_ui/chat/reply_preview.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/reply_preview_text.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace brenvoly::ui {

ReplyPreview::ReplyPreview(std::optional<Message> message, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), fallback_(!message) {
    if (message) {
        const ReplyPreviewLines lines = replyPreviewLines(*message);
        sender_ = lines.sender;
        text_ = lines.text;
        setAccessibleName(QStringLiteral("Antwort an ") + sender_ + QStringLiteral(": ") + text_);
    } else {
        setAccessibleName(QStringLiteral("Antwort"));
    }
    if (onCancel) {
        close_ = new ChatIconButton(ChatIcon::Close, QColor::fromRgba(colors::grey), 16,
                                    fallback_ ? QStringLiteral("Antwort abbrechen") : QStringLiteral("Antwort abbrechen"),
                                    this);
        connect(close_, &QAbstractButton::clicked, this, [onCancel] { onCancel(); });
    }
}

QSize ReplyPreview::sizeHint() const {
    return {320, 52};
}

void ReplyPreview::resizeEvent(QResizeEvent*) {
    if (close_) {
        const QSize s = close_->sizeHint();
        close_->setGeometry(width() - s.width() - 2, (height() - s.height()) / 2, s.width(), s.height());
    }
}

void ReplyPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(colors::deepFill));
    const QRectF strip(8, (height() - 36) / 2.0, 3, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(colors::orange));
    p.drawRoundedRect(strip, 1.5, 1.5);
    const qreal x = strip.right() + 8;
    const qreal w = width() - x - (close_ ? close_->width() + 4 : 8);
    if (fallback_) {
        const QFont f = AppTheme::baseFont(12);
        p.setFont(f);
        p.setPen(QColor::fromRgba(colors::grey));
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elideToWidth(QStringLiteral("Antwort"), QFontMetricsF(f), w));
        return;
    }
    const QFont bold = AppTheme::baseFont(12, QFont::Bold);
    const QFont normal = AppTheme::baseFont(12);
    const qreal lh = QFontMetricsF(normal).height();
    const qreal top = height() / 2.0 - lh;
    p.setFont(bold);
    p.setPen(QColor::fromRgba(colors::orange));
    p.drawText(QRectF(x, top, w, lh), Qt::AlignLeft | Qt::AlignVCenter,
               elideToWidth(sender_, QFontMetricsF(bold), w));
    p.setFont(normal);
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(QRectF(x, top + lh, w, lh), Qt::AlignLeft | Qt::AlignVCenter,
               elideToWidth(text_, QFontMetricsF(normal), w));
}

}  // namespace brenvoly::ui
