/*
 * Builds a conversation's top bar once and then updates it in place from State values. setState
 * copies the new state and rewrites the labels, but replaces the avatar widget only when the user
 * name or online flag differs. Button clicks are forwarded signal to signal, while clicks on the
 * peer block, a plain widget without a clicked signal, are recognised in eventFilter. The
 * constructor applies a default State at its end, so the labels and avatar exist before the first
 * caller's state arrives.
 */
#include "desktop/ui/chat_panel_header.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "brenvoly_ui/common/avatar_tile_with_status.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using ui::AppIcon;
using ui::AppIcons;
namespace colors = ui::colors;

namespace {

// The widest trust mark that stays whole in a narrow row: one emoji with its modifiers.
constexpr int kTrustWholeWidth = 40;

// Returns a button without a parent; the caller has to put it into a layout, which makes the
// header its owner.
QToolButton* iconButton(AppIcon icon, QRgb color, const QString& tip) {
    auto* b = new QToolButton;
    b->setIcon(AppIcons::icon(icon, color));
    b->setToolTip(ui::plainToolTip(tip));
    b->setAccessibleName(tip);
    b->setMinimumSize(44, 44);
    b->setCursor(Qt::PointingHandCursor);
    ui::AppTheme::setButtonStyle(b, ui::ButtonStyle::Icon);
    return b;
}

}  // namespace

// The child widgets are created without parents here, and adding them to the layouts below hands
// them to the Qt object tree. menu_ starts as null because its button shows a text glyph instead
// of an icon and is set up in the body.
ChatPanelHeader::ChatPanelHeader(QWidget* parent)
    : QWidget(parent),
      back_(iconButton(AppIcon::Back, colors::orange, QStringLiteral("Zurück"))),
      peer_(new QWidget),
      avatarHolder_(new QWidget),
      name_(new ui::ElidedLabel),
      trust_(new ui::ElidedLabel),
      availability_(new ui::ElidedLabel),
      status_(new ui::PlainLabel),
      video_(iconButton(AppIcon::Videocam, colors::grey, QStringLiteral("Video-Anruf"))),
      voice_(iconButton(AppIcon::Phone, colors::grey, QStringLiteral("Anrufen"))),
      search_(iconButton(AppIcon::Search, colors::grey, QStringLiteral("Suche"))),
      info_(iconButton(AppIcon::Info, colors::grey, QStringLiteral("Kontaktinfo & Medien"))),
      menu_(nullptr) {
    setObjectName(QStringLiteral("chatPanelHeader"));
    auto* menu = new QToolButton;
    menu->setText(QStringLiteral("⋮"));
    menu->setToolTip(QStringLiteral("Menü"));
    menu->setAccessibleName(QStringLiteral("Menü"));
    menu->setMinimumSize(44, 44);
    menu->setCursor(Qt::PointingHandCursor);
    menu->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(ui::cssRgb(colors::grey)));
    ui::AppTheme::setButtonStyle(menu, ui::ButtonStyle::Icon);
    menu_ = menu;

    auto* row = new QHBoxLayout(this);
    // The bottom margin is one pixel larger than the top one because paintEvent draws a one-pixel
    // border line along the lower edge: 7 minus 1 leaves the same 6 clear pixels as above.
    row->setContentsMargins(8, 6, 8, 7);
    row->setSpacing(4);
    row->addWidget(back_);

    // The peer block: avatar, name line and status line; a click opens the profile.
    peer_->setObjectName(QStringLiteral("chatPeerBlock"));
    peer_->setCursor(Qt::PointingHandCursor);
    peer_->setAccessibleName(QStringLiteral("Profil anzeigen"));
    // QWidget offers no click signal, so presses and releases on the block are caught by
    // eventFilter.
    peer_->installEventFilter(this);
    auto* peerRow = new QHBoxLayout(peer_);
    peerRow->setContentsMargins(6, 2, 6, 2);
    peerRow->setSpacing(10);
    auto* avatarLayout = new QVBoxLayout(avatarHolder_);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    peerRow->addWidget(avatarHolder_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    name_->setObjectName(QStringLiteral("chatPeerName"));
    name_->setFont(ui::AppTheme::baseFont(16, QFont::Bold));
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::orange)));
    trust_->setToolTip(QStringLiteral("Vertrauensstufe"));
    availability_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(ui::cssRgb(colors::grey)));
    // None of the three labels has a stretch factor; the stretch item at the end takes the spare
    // width, which keeps the trust mark and availability next to the name.
    nameRow->addWidget(name_, 0);
    nameRow->addWidget(trust_);
    nameRow->addWidget(availability_);
    nameRow->addStretch(1);
    status_->setObjectName(QStringLiteral("chatPeerStatus"));
    status_->setFont(ui::AppTheme::baseFont(12));
    texts->addLayout(nameRow);
    texts->addWidget(status_);
    peerRow->addLayout(texts, 1);
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(trust_),
                       static_cast<QWidget*>(availability_), static_cast<QWidget*>(status_)}) {
        // Qt skips transparent widgets when it looks for the mouse target, so a click on these
        // labels lands on peer_ and meets its event filter.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Opting out again makes trust_ a mouse target of its own, so it needs the same event filter
    // as peer_ or a click on the mark would not be handled directly.
    trust_->setAttribute(Qt::WA_TransparentForMouseEvents, false);  // keeps its tooltip
    trust_->installEventFilter(this);
    // The peer block takes all spare width and so pushes the action buttons to the right edge.
    row->addWidget(peer_, 1);

    row->addWidget(video_);
    row->addWidget(voice_);
    row->addWidget(search_);
    row->addWidget(info_);
    row->addWidget(menu_);
    connect(back_, &QAbstractButton::clicked, this, &ChatPanelHeader::backClicked);
    connect(video_, &QAbstractButton::clicked, this, &ChatPanelHeader::videoCallClicked);
    connect(voice_, &QAbstractButton::clicked, this, &ChatPanelHeader::voiceCallClicked);
    connect(search_, &QAbstractButton::clicked, this, &ChatPanelHeader::searchClicked);
    connect(info_, &QAbstractButton::clicked, this, &ChatPanelHeader::contactInfoClicked);
    connect(menu_, &QAbstractButton::clicked, this, &ChatPanelHeader::menuClicked);
    // Fills the labels and creates the first avatar. rebuildAvatar later uses avatarHolder_'s
    // layout, so this has to come after the layouts are set up.
    setState(State{});
}

void ChatPanelHeader::setState(const State& state) {
    // Compared before state_ is overwritten, otherwise no difference would ever show. built_
    // covers the first call: a default State equals the initial state_, and without the flag
    // avatar_ would stay null.
    const bool avatarChanged = !built_ || state.userName != state_.userName || state.online != state_.online;
    state_ = state;
    built_ = true;
    name_->setFullText(state.userName);
    trust_->setFullText(state.trustEmoji);
    // A mark of one emoji (with its modifiers) stays whole while the name gives way; a longer one
    // is cut as the name is.
    const int markWidth = trust_->sizeHint().width();
    // A mark with a hint of 24 gets a minimum width of 24 and cannot be squeezed; one with a hint
    // of 90 exceeds 40, gets 0 and may shrink.
    trust_->setMinimumWidth(markWidth <= kTrustWholeWidth ? markWidth : 0);
    trust_->setVisible(!state.trustEmoji.isEmpty());
    availability_->setFullText(state.availability);
    availability_->setVisible(!state.availability.isEmpty());
    // Typing takes precedence over the online flag, so a peer marked offline who is typing still
    // reads "tippt...".
    if (state.typing) {
        status_->setText(QStringLiteral("tippt..."));
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::cyan)));
    } else {
        status_->setText(state.online ? QStringLiteral("online") : QStringLiteral("offline"));
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(state.online ? colors::green : colors::grey)));
    }
    status_->setAccessibleName(status_->text());
    // Runs after state_ is assigned because rebuildAvatar reads the name and online flag from
    // there, not from the argument.
    if (avatarChanged) rebuildAvatar();
}

void ChatPanelHeader::rebuildAvatar() {
    // Deleting a widget also takes it out of its layout, so the holder never shows two avatars. On
    // the first call avatar_ is null and the delete does nothing.
    delete avatar_;
    ui::AvatarTile::Options o;
    o.size = 36;
    o.name = state_.userName;
    o.background = state_.online ? ui::withOpacity(colors::orange, 0.2) : QColor::fromRgba(colors::border);
    o.foreground = QColor::fromRgba(state_.online ? colors::orange : colors::grey);
    avatar_ = new ui::AvatarTileWithStatus(o, state_.online, QColor::fromRgba(colors::surface));
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarHolder_->layout()->addWidget(avatar_);
}

void ChatPanelHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::surface));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(colors::border));
}

bool ChatPanelHeader::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((watched == peer_ || watched == trust_) && (press || event->type() == QEvent::MouseButtonRelease)) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // The press is taken so that its release comes here too.
            if (!press) emit peerClicked();
            // Consuming the event also stops it from travelling from trust_ up to peer_, where the
            // same filter would emit peerClicked a second time. Other mouse buttons fall through
            // to the base class.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brenvoly
