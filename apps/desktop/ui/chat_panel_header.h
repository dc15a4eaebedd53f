#pragma once
// The bar above an open conversation: back, the peer block (avatar, name, trust emoji,
// availability, "tippt..."/"online"/"offline") and the buttons for video and voice calls, search,
// contact info and the menu. It shows what it is given and reports every click as a signal.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "brenvoly_ui/common/elided_label.h"

namespace brenvoly {

namespace ui {
class AvatarTileWithStatus;
class ChatIconButton;
}  // namespace ui

class ChatPanelHeader : public QWidget {
    Q_OBJECT
public:
    struct State {
        QString userName;
        bool online = false;
        bool typing = false;
        QString trustEmoji;    // empty: none shown
        QString availability;  // empty: none shown
        bool operator==(const State&) const = default;
    };

    explicit ChatPanelHeader(QWidget* parent = nullptr);
    void setState(const State& state);
    const State& state() const { return state_; }

    QAbstractButton* backButton() const { return back_; }
    QWidget* peerBlock() const { return peer_; }
    // Name, trust mark and availability are cut with "…" when the row is too narrow for them.
    ui::ElidedLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    ui::ElidedLabel* trustLabel() const { return trust_; }
    ui::ElidedLabel* availabilityLabel() const { return availability_; }
    QAbstractButton* videoCallButton() const { return video_; }
    QAbstractButton* voiceCallButton() const { return voice_; }
    QAbstractButton* searchButton() const { return search_; }
    QAbstractButton* contactInfoButton() const { return info_; }
    QAbstractButton* menuButton() const { return menu_; }

signals:
    void backClicked();
    void peerClicked();
    void videoCallClicked();
    void voiceCallClicked();
    void searchClicked();
    void contactInfoClicked();
    void menuClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildAvatar();

    State state_;
    bool built_ = false;
    QAbstractButton* back_;
    QWidget* peer_;
    QWidget* avatarHolder_;
    ui::AvatarTileWithStatus* avatar_ = nullptr;
    ui::ElidedLabel* name_;
    ui::ElidedLabel* trust_;
    ui::ElidedLabel* availability_;
    QLabel* status_;
    QAbstractButton* video_;
    QAbstractButton* voice_;
    QAbstractButton* search_;
    QAbstractButton* info_;
    QAbstractButton* menu_;
};

}  // namespace brenvoly
