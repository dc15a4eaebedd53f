#pragma once
// The mood-code page: the own mood code (text and QR code, copy, emoji choice), the own trust
// level, and the look-up of another user by mood code with a button that opens the chat with the
// found user through MainScreenController.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/qr_code_view.h"
#include "shared/models/user_profile.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class AppRouter;
class ProfileService;

class MoodCodeScreen : public QWidget {
    Q_OBJECT
public:
    explicit MoodCodeScreen(AppRouter& router, QWidget* parent = nullptr);

    // The emoji of the picker, in its order.
    static QStringList pickerEmoji();
    // The result card's trust mark for a level: 3 or more "🌳", 2 "🌿", below 2 "🌱".
    static QString trustMark(std::int64_t level);
    // The result card's interests: the first ones as chips, then how many more there are.
    static QWidget* interestChips(const QStringList& interests);

    QCoro::Task<void> _searchByCode(QString text);
    void _showEmojiPicker();
    void _copyMoodCode();

    QLineEdit* searchField() const { return search_; }
    QPushButton* searchButton() const { return searchButton_; }
    QLabel* searchError() const { return searchError_; }
    bool searching() const { return searching_ > 0; }
    const std::optional<UserProfile>& foundProfile() const { return found_; }
    // Shown only with a found profile.
    QPushButton* chatButton() const { return chat_; }
    QWidget* resultCard() const { return result_; }
    QLabel* ownCodeLabel() const { return ownCode_; }
    ui::QrCodeView* ownQrCode() const { return qr_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* emojiButton() const { return emoji_; }
    QWidget* emojiDialog() const { return emojiDialog_; }

private:
    void refresh();
    void refreshResult();
    QCoro::Task<void> chooseEmoji(QString emoji);

    AppRouter& router_;
    ProfileService& profiles_;
    QVBoxLayout* ownHost_;
    QVBoxLayout* trustHost_;
    QVBoxLayout* resultHost_;
    QWidget* ownBody_ = nullptr;
    QWidget* trustBody_ = nullptr;
    QWidget* result_ = nullptr;
    ui::PlainLabel* ownCode_ = nullptr;
    ui::QrCodeView* qr_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* emoji_ = nullptr;
    QPushButton* chat_ = nullptr;
    QLineEdit* search_;
    QPushButton* searchButton_;
    ui::PlainLabel* searchError_;
    int searching_ = 0;
    std::optional<UserProfile> found_;
    QPointer<QWidget> emojiDialog_;
};

}  // namespace brenvoly
