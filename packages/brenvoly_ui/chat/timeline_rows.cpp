#include "brenvoly_ui/chat/timeline_rows.h"

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/local_time.h"

#include <QFontMetricsF>
#include <cmath>

namespace brenvoly {

using namespace ui;

namespace {

constexpr int kNoticeInsetH = 24;

QRectF noticeChip(const SystemNoticeEntry& notice, int width, qreal* textHeight = nullptr) {
    const QFontMetricsF fm(AppTheme::baseFont(11));
    const qreal maxText = std::max<qreal>(40, width - 2 * kNoticeInsetH - 20 - 12 - 6);
    const QRectF bounds = fm.boundingRect(QRectF(0, 0, maxText, 10000), Qt::AlignHCenter | Qt::TextWordWrap, notice.body());
    const qreal textH = std::max(bounds.height(), fm.height());
    if (textHeight) {
        *textHeight = textH;
    }
    const qreal w = std::min<qreal>(width - 2 * kNoticeInsetH, std::ceil(bounds.width()) + 20 + 12 + 6);
    return QRectF((width - w) / 2, 8, w, std::ceil(textH) + 12);
}

}  // namespace

QString dayLabel(const QDateTime& day, const QDateTime& now) {
    const QDate today = localtime::toLocal(now.isValid() ? now : QDateTime::currentDateTimeUtc()).date();
    const QDate date = localtime::toLocal(day).date();
    const qint64 d = date.daysTo(today);
    if (d == 0) {
        return QStringLiteral("Heute");
    }
    if (d == 1) {
        return QStringLiteral("Gestern");
    }
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString unreadLabel(int count) {
    if (count < 1) {
        return QStringLiteral("Ungelesene Nachrichten");
    }
    if (count == 1) {
        return QStringLiteral("1 ungelesene Nachricht");
    }
    return QStringLiteral("%1 ungelesene Nachrichten").arg(count);
}

QString timelineRowText(const ChatEntry& entry) {
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator: return dayLabel(static_cast<const DateSeparatorEntry&>(entry).day());
    case ChatEntry::Kind::unreadDivider: return unreadLabel(static_cast<const UnreadDividerEntry&>(entry).count());
    case ChatEntry::Kind::systemNotice: return static_cast<const SystemNoticeEntry&>(entry).body();
    case ChatEntry::Kind::message: break;
    }
    return QString();
}

int timelineRowHeight(const ChatEntry& entry, int width) {
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator:
        return 8 + static_cast<int>(std::ceil(QFontMetricsF(AppTheme::baseFont(11)).height())) + 8 + 8;
    case ChatEntry::Kind::unreadDivider:
        return 20 + static_cast<int>(std::ceil(QFontMetricsF(AppTheme::baseFont(10, QFont::Bold)).height())) + 6;
    case ChatEntry::Kind::systemNotice:
        return static_cast<int>(std::ceil(noticeChip(static_cast<const SystemNoticeEntry&>(entry), width).bottom())) + 8;
    case ChatEntry::Kind::message: break;
    }
    return 0;
}

void paintTimelineRow(QPainter& p, const ChatEntry& entry, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    const QString label = timelineRowText(entry);
    switch (entry.kind()) {
    case ChatEntry::Kind::dateSeparator: {
        const QFont f = AppTheme::baseFont(11);
        const QFontMetricsF fm(f);
        const qreal w = fm.horizontalAdvance(label) + 24;
        const QRectF chip((rect.width() - w) / 2, 8, w, fm.height() + 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(colors::surface));
        p.drawRoundedRect(chip, 10, 10);
        p.setFont(f);
        p.setPen(QColor::fromRgba(colors::grey));
        p.drawText(chip, Qt::AlignCenter, label);
        break;
    }
    case ChatEntry::Kind::unreadDivider: {
        const QFont f = AppTheme::baseFont(10, QFont::Bold);
        const QFontMetricsF fm(f);
        const qreal w = fm.horizontalAdvance(label) + 20;
        const qreal h = fm.height() + 6;
        const QRectF chip((rect.width() - w) / 2, 10, w, h);
        p.setPen(QPen(withOpacity(colors::orange, 0.25), 1));
        p.drawLine(QPointF(12, chip.center().y()), QPointF(chip.left() - 8, chip.center().y()));
        p.drawLine(QPointF(chip.right() + 8, chip.center().y()), QPointF(rect.width() - 12, chip.center().y()));
        p.setPen(QPen(withOpacity(colors::orange, 0.35), 1));
        p.setBrush(withOpacity(colors::orange, 0.12));
        p.drawRoundedRect(chip, AppShape::chipRadius(), AppShape::chipRadius());
        p.setFont(f);
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(chip, Qt::AlignCenter, label);
        break;
    }
    case ChatEntry::Kind::systemNotice: {
        const auto& notice = static_cast<const SystemNoticeEntry&>(entry);
        const bool device = notice.noticeKind() == QLatin1String("device_added");
        const QRgb c = device ? colors::orange : colors::grey;
        qreal textH = 0;
        const QRectF chip = noticeChip(notice, rect.width(), &textH);
        p.setPen(QPen(withOpacity(c, device ? 0.5 : 0.2), 0.5));
        p.setBrush(withOpacity(colors::surface, 0.6));
        p.drawRoundedRect(chip, 6, 6);
        const ChatIcon icon = device ? ChatIcon::File : notice.noticeKind() == QLatin1String("knock") ? ChatIcon::Hand
                                                                                                    : ChatIcon::Clock;
        paintChatIcon(p, icon, QRectF(chip.left() + 10, chip.center().y() - 6, 12, 12), QColor::fromRgba(c));
        p.setFont(AppTheme::baseFont(11));
        p.setPen(QColor::fromRgba(c));
        p.drawText(QRectF(chip.left() + 28, chip.top() + 6, chip.width() - 38, textH), Qt::AlignCenter | Qt::TextWordWrap,
                   notice.body());
        break;
    }
    case ChatEntry::Kind::message: break;
    }
    p.restore();
}

}  // namespace brenvoly
