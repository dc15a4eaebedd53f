#pragma once
// The profile tab: the profile card (avatar, display name, the logged-in user name), the account
// rows (edit profile, profile picture, about me) and the security rows with their information
// dialogs. What is edited here lives in this screen only; the picture comes from a file or from
// the camera through the photo picker and its camera delegate.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "desktop/platform/photo_picker.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class AppRouter;
class TapArea;

class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(AppRouter& router, QWidget* parent = nullptr);

    const QString& displayName() const { return displayName_; }
    const QString& statusText() const { return statusText_; }
    const QString& avatarPath() const { return avatarPath_; }
    bool cameraHookInstalled() const { return cameraHookInstalled_; }
    QString userName() const;

    // The rows, by title ("Profil bearbeiten", "Profilbild", "Über mich", "Datenschutz", "Sicherheit").
    TapArea* row(const QString& title) const;
    QLabel* aboutSubtitle() const { return aboutSubtitle_; }

    void _showEditProfileDialog();
    void _showAboutDialog();
    void _showChangePhotoDialog();
    void _showSecurityDialog();
    void _showPrivacyDialog();
    void _initializeCameraDelegate();
    // Asks the picker for one image from `source`; a chosen file becomes the avatar and closes
    // the photo dialog `dialog` (when given and still open).
    QCoro::Task<void> pickImage(PhotoSource source, QPointer<QWidget> dialog);

private:
    void refresh();
    TapArea* addRow(QVBoxLayout* card, const QString& icon, const QString& title, const QString& subtitle,
                    QRgb iconColor, bool chevron, QLabel** subtitleOut = nullptr);
    QWidget* makeAvatar(QRgb fill, QRgb iconColor) const;

    AppRouter& router_;
    QString displayName_ = QStringLiteral("Benutzername");
    QString statusText_ = QStringLiteral("Hey, ich nutze BrenvolyShell!");
    QString avatarPath_;
    bool cameraHookInstalled_ = false;
    QVBoxLayout* avatarHost_;
    QWidget* avatar_ = nullptr;
    ui::PlainLabel* name_;
    QLabel* aboutSubtitle_ = nullptr;
    QList<TapArea*> rows_;
};

}  // namespace brenvoly
