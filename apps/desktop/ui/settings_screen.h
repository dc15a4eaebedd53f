#pragma once
// The settings tab ("/settings"): the profile header, the profile sections (mood code,
// interests, availability, soundtrack, proximity radar, trust level), the preferences
// (notifications, privacy, vapor, appearance, accessibility), the entries to the parental
// controls and the real contacts, verification, account, support and the info texts. Everything
// it shows lives in the services; the screen is rebuilt whenever one of them announces a change.
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/once_per_turn.h"

namespace brenvoly {

class AppRouter;
class InquiryList;
class SettingsRow;

// Opens the support dialog for a session token in place of the App's own dialog; tests provide it
// by type to see the token handed over.
struct SupportDialogLauncher {
    std::function<void(QWidget* anchor, const QString& token)> open;
};

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kVersion = QStringLiteral("1.6.6");
    static inline const QString kVersionLine = QStringLiteral("BrenvolyShell Desktop v1.6.6");
    // The mood emoji palette.
    static const QStringList& moodEmojis();

    explicit SettingsScreen(AppRouter& router, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The row of the current content whose title is `title` (null when there is none).
    SettingsRow* row(const QString& title) const;
    // The administrators' inquiries, while the page shows them (null otherwise).
    InquiryList* inquiryList() const;

    // The texts the password dialog shows for an error of the password change.
    static QString mapErrorToText(const std::optional<QString>& error);
    // The label of a stored vapor default: "Nach Lesen" for -1, else the lifetime's label.
    static QString vaporTimerLabel(int seconds);
    static QString fontSizeLabel(const QString& key);

    QCoro::Task<void> showShareMoodCodeDialog(QString code);
    QCoro::Task<void> showEmojiPickerDialog();
    QCoro::Task<void> showInterestsDialog();
    QCoro::Task<void> showAvailabilityDialog();
    QCoro::Task<void> showMoodSongDialog();
    QCoro::Task<void> showTrustInfoDialog();
    QCoro::Task<void> showVaporTimerDialog();
    QCoro::Task<void> showFontSizeDialog();
    QCoro::Task<void> showShortcutsDialog();
    QCoro::Task<void> showVerificationRequestDialog();
    QCoro::Task<void> showAccountInfoDialog(QString userName);
    QCoro::Task<void> showChangePasswordDialog();
    QCoro::Task<void> showLogoutDialog();
    void showSupportDialog();
    QCoro::Task<void> showAppInfoDialog();
    QCoro::Task<void> showLicenseDialog();

private:
    void scheduleRebuild() { rebuildSoon_.request(); }
    void rebuild();
    QWidget* buildProfileHeader(const QString& userName);
    QList<QWidget*> buildProfileSections();
    QList<QWidget*> buildPreferenceSections();
    QList<QWidget*> buildAccountSections();
    QWidget* buildVerificationSection();
    void goReplacing(const QString& path);

    AppRouter& router_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    ui::OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
    // The presence flag shown; the chat engine's other changes leave this screen alone.
    bool shownPresence_ = true;
    // The one list of the administrators' inquiries, kept for the screen's life and given the
    // new inquiries by each content of the page that shows them (hidden while none does).
    InquiryList* inquiryList_;
};

}  // namespace brenvoly
