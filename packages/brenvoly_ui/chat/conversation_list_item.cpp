#include "brenvoly_ui/chat/conversation_list_item.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/long_press_detector.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/local_time.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStringList>

namespace brenvoly {

using namespace ui;

namespace {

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
constexpr int kDeleteSlot = 32;
constexpr double kDismissThreshold = 0.4;  // share of the row's width

GlassDialog* deleteDialog(const QString& name, bool withSecondLine) {
    QString text = QStringLiteral("Möchtest du den Chat mit ") + name + QStringLiteral(" wirklich löschen?");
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
    if (m.isVapor()) {
        return prefix + QStringLiteral("💨 ") + m.vaporDisplayText();
    }
    if (m.type() == MessageType::text) {
        return prefix + m.body();
    }
    const QString name = metaName(m);
    if (m.type() == MessageType::image && !name.isEmpty()) {
        return prefix + QStringLiteral("📷 ") + name;
    }
    if (m.type() == MessageType::file && !name.isEmpty()) {
        return prefix + QStringLiteral("📎 ") + name;
    }
    return prefix + m.previewText();
}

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
    QObject::connect(overlay, &ModalOverlay::finished, overlay, [onConfirmed](const QVariant& result) {
        if (result.toBool() && onConfirmed) {
            onConfirmed();
        }
    });
    overlay->open();
    return overlay;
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
    AvatarTile::Options tile;
    tile.size = kAvatar;
    tile.name = displayName();
    tile.background = online_ ? withOpacity(colors::orange, 0.18) : QColor::fromRgba(colors::darkBorder);
    tile.foreground = QColor::fromRgba(online_ ? colors::orange : colors::grey);
    avatar_ = new AvatarTileWithStatus(tile, online_, QColor::fromRgba(colors::deepFill), this);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setAccessibleName(QString());
    delete_ = new ChatIconButton(ChatIcon::Bin, withOpacity(colors::red, 0.6), 18,
                                 QStringLiteral("Chat mit ") + displayName() + QStringLiteral(" löschen"), this);
    delete_->setMinimumTarget(32);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onDelete) {
            callbacks_.onDelete();
        }
    });
    auto* longPress = new LongPressDetector(this);
    connect(longPress, &LongPressDetector::longPressed, this, [this] {
        longPressed_ = true;
        if (callbacks_.onOpenActions) {
            callbacks_.onOpenActions();
        }
    });
    setAccessibleName(semanticsLabel());
    setAccessibleDescription(QStringLiteral("Schaltfläche"));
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
    QColor transparent = QColor::fromRgba(colors::surface);
    transparent.setAlpha(0);
    return transparent;
}

void ConversationListItem::animateBackground() {
    backgroundAnimation_.stop();
    backgroundAnimation_.setStartValue(background_);
    backgroundAnimation_.setEndValue(targetBackground());
    backgroundAnimation_.start();
}

QString ConversationListItem::previewLine() const {
    if (conversation_.isTyping()) {
        return QStringLiteral("tippt...");
    }
    if (conversation_.messages().isEmpty()) {
        return QString();
    }
    return conversationPreviewText(conversation_.messages().last());
}

QString ConversationListItem::semanticsLabel() const {
    QStringList parts;
    parts << displayName();
    if (online_) {
        parts << QStringLiteral("online");
    }
    if (conversation_.isTyping()) {
        parts << QStringLiteral("tippt");
    } else if (!conversation_.messages().isEmpty()) {
        parts << previewLine();
    }
    parts << conversationTime(conversation_.lastActivity());
    if (conversation_.unreadCount() > 0) {
        parts << QString::number(conversation_.unreadCount()) + QStringLiteral(" ungelesen");
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QSize ConversationListItem::sizeHint() const {
    return {360, kAvatar + 2 * kRowPadV + 4};
}

void ConversationListItem::updateDeleteButton() {
    delete_->setVisible(hovered_ || selected_);
}

void ConversationListItem::resizeEvent(QResizeEvent*) {
    const QSize a = avatar_->sizeHint();
    avatar_->setGeometry(kRowPadH + static_cast<int>(swipe_), (height() - a.height()) / 2, a.width(), a.height());
    delete_->setGeometry(width() - kRowPadH - kDeleteSlot + static_cast<int>(swipe_), (height() - 32) / 2, 32, 32);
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
        p.fillRect(rect(), AppTheme::current().pageBackground());
    }
    if (background_.alpha() > 0) {
        p.fillRect(rect(), background_);
    }
    const bool unread = conversation_.unreadCount() > 0;
    const qreal x0 = kRowPadH + kAvatar + 12 + 4;
    const qreal right = width() - kRowPadH - kDeleteSlot;
    const QFont nameFont = AppTheme::baseFont(15, unread ? QFont::ExtraBold : QFont::DemiBold);
    const QFont timeFont = AppTheme::baseFont(11);
    const QFont previewFont = AppTheme::baseFont(13, unread ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF nameFm(nameFont);
    const QFontMetricsF previewFm(previewFont);
    const qreal line1 = nameFm.height();
    const qreal line2 = previewFm.height();
    const qreal top = (height() - line1 - 4 - line2) / 2;

    // First line, from the right: time, then the marks, then the name taking the rest.
    const QString time = conversationTime(conversation_.lastActivity());
    const qreal timeW = QFontMetricsF(timeFont).horizontalAdvance(time);
    p.setFont(timeFont);
    p.setPen(QColor::fromRgba(unread ? colors::orange : colors::grey));
    p.drawText(QRectF(right - timeW, top, timeW, line1), Qt::AlignRight | Qt::AlignVCenter, time);
    struct Mark {
        qreal width;
        std::function<void(qreal x)> paint;
    };
    QList<Mark> marks;
    if (badges_.trustEmoji && !badges_.trustEmoji->isEmpty()) {
        const QFont f = AppTheme::baseFont(14);
        const QString e = *badges_.trustEmoji;
        marks.append({QFontMetricsF(f).horizontalAdvance(e), [&, f, e](qreal x) {
                          p.setFont(f);
                          p.drawText(QRectF(x, top, 40, line1), Qt::AlignLeft | Qt::AlignVCenter, e);
                      }});
    }
    if (badges_.moodSongLabel && !badges_.moodSongLabel->isEmpty()) {
        const QFont f = AppTheme::baseFont(10);
        const qreal w = QFontMetricsF(f).horizontalAdvance(QStringLiteral("🎵")) + 8;
        marks.append({w, [&, f, w](qreal x) {
                          const QRectF chip(x, top + (line1 - 16) / 2, w, 16);
                          p.setPen(QPen(withOpacity(colors::yellow, 0.4), 0.5));
                          p.setBrush(withOpacity(colors::yellow, 0.15));
                          p.drawRoundedRect(chip, 6, 6);
                          p.setFont(f);
                          p.drawText(chip, Qt::AlignCenter, QStringLiteral("🎵"));
                      }});
    }
    if (badges_.availability && !badges_.availability->isEmpty() && *badges_.availability != QLatin1String("always")) {
        const QFont f = AppTheme::baseFont(10);
        const QString t = *badges_.availability;
        marks.append({QFontMetricsF(f).horizontalAdvance(t), [&, f, t](qreal x) {
                          p.setFont(f);
                          p.setPen(QColor::fromRgba(colors::grey));
                          p.drawText(QRectF(x, top, 200, line1), Qt::AlignLeft | Qt::AlignVCenter, t);
                      }});
    }
    if (muted_) {
        marks.append({12, [&](qreal x) {
                          paintChatIcon(p, ChatIcon::BellOff, QRectF(x, top + (line1 - 12) / 2, 12, 12),
                                        QColor::fromRgba(colors::border));
                      }});
    }
    if (pinned_) {
        marks.append({12, [&](qreal x) {
                          paintChatIcon(p, ChatIcon::Pin, QRectF(x, top + (line1 - 12) / 2, 12, 12),
                                        QColor::fromRgba(colors::orange));
                      }});
    }
    qreal marksW = 0;
    for (const Mark& m : marks) {
        marksW += 4 + m.width;
    }
    const qreal nameRight = right - timeW - 8;
    const qreal nameMax = std::max<qreal>(20, nameRight - x0 - marksW);
    const QString name = nameFm.elidedText(displayName(), Qt::ElideRight, nameMax);
    p.setFont(nameFont);
    p.setPen(QColor::fromRgba(colors::orange));
    p.drawText(QRectF(x0, top, nameMax, line1), Qt::AlignLeft | Qt::AlignVCenter, name);
    qreal x = x0 + nameFm.horizontalAdvance(name);
    for (const Mark& m : marks) {
        x += 4;
        m.paint(x);
        x += m.width;
    }

    // Second line: preview and unread badge.
    const qreal y2 = top + line1 + 4;
    qreal previewRight = right;
    if (unread) {
        const QFont f = AppTheme::baseFont(10, QFont::Bold);
        const QString n = QString::number(conversation_.unreadCount());
        const qreal w = std::max<qreal>(20, QFontMetricsF(f).horizontalAdvance(n) + 12);
        const QRectF badge(right - w, y2 + (line2 - 18) / 2, w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(muted_ ? colors::border : colors::orange));
        p.drawRoundedRect(badge, 9, 9);
        p.setFont(f);
        p.setPen(QColor::fromRgba(colors::black));
        p.drawText(badge, Qt::AlignCenter, n);
        previewRight = badge.left() - 8;
    }
    p.setFont(previewFont);
    p.setPen(QColor::fromRgba(unread ? colors::orange : colors::grey));
    QString preview = previewLine();
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(QRectF(x0, y2, previewRight - x0, line2), Qt::AlignLeft | Qt::AlignVCenter,
               previewFm.elidedText(preview, Qt::ElideRight, previewRight - x0));
}

void ConversationListItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        longPressed_ = false;
        pressPos_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void ConversationListItem::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        const double dx = event->position().x() - pressPos_.x();
        // End to start only: a drag to the right leaves the row where it is.
        swipe_ = std::min(0.0, dx);
        resizeEvent(nullptr);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void ConversationListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    if (swipe_ <= -kDismissThreshold * width()) {
        startDetached(finishSwipe(), QStringLiteral("confirming a chat deletion"));
        return;
    }
    const bool moved = std::abs(event->position().x() - pressPos_.x()) > 8;
    swipe_ = 0;
    resizeEvent(nullptr);
    update();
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
    const QVariant answer = co_await GlassDialog::open(this, deleteDialog(displayName(), false),
                                                       ModalOverlay::Options{.dismissible = false});
    co_return answer.toBool();
}

QCoro::Task<void> ConversationListItem::finishSwipe() {
    QPointer<ConversationListItem> self(this);
    const bool yes = co_await confirmDismiss();
    if (!self) {
        co_return;
    }
    swipe_ = 0;
    resizeEvent(nullptr);
    update();
    if (yes && callbacks_.onDismissed) {
        callbacks_.onDismissed();
    }
}

// ---- archive row ------------------------------------------------------------------------------------

ArchivedShelfTile::ArchivedShelfTile(int count, int unread, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), count_(count), unread_(unread), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(semanticsLabel());
    setAccessibleDescription(QStringLiteral("Schaltfläche"));
}

QString ArchivedShelfTile::numberText() const {
    return QString::number(unread_ > 0 ? unread_ : count_);
}

QString ArchivedShelfTile::semanticsLabel() const {
    QString label = QStringLiteral("Archiviert, %1 Unterhaltungen").arg(count_);
    if (unread_ > 0) {
        label += QStringLiteral(", %1 ungelesen").arg(unread_);
    }
    return label;
}

void ArchivedShelfTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(colors::surface));
    paintChatIcon(p, ChatIcon::Archive, QRectF(14, (height() - 18) / 2.0, 18, 18), QColor::fromRgba(colors::grey));
    p.setFont(AppTheme::baseFont(13));
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(QRectF(14 + 18 + 14, 0, width() - 100, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Archiviert"));
    p.setFont(AppTheme::baseFont(12, QFont::Bold));
    p.setPen(QColor::fromRgba(colors::border));
    p.drawText(QRectF(0, 0, width() - 14, height()), Qt::AlignRight | Qt::AlignVCenter, numberText());
}

void ArchivedShelfTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        onTap_();
    }
}

}  // namespace brenvoly
