#pragma once
// The page that passes on the user's own name: the name as a QR code and in large type, and the
// button "Teilen", which offers "My username: " + name to the share sheet.
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "brenvoly_ui/common/qr_code_view.h"

namespace brenvoly {

class AppRouter;

class QrShareScreen : public QWidget {
    Q_OBJECT
public:
    QrShareScreen(AppRouter& router, QString userName, QWidget* parent = nullptr);

    const QString& userName() const { return userName_; }
    ui::QrCodeView* qrCode() const { return qr_; }
    QPushButton* shareButton() const { return share_; }
    static QString shareText(const QString& userName) { return QStringLiteral("My username: ") + userName; }

private:
    AppRouter& router_;
    const QString userName_;
    ui::QrCodeView* qr_;
    QPushButton* share_;
};

}  // namespace brenvoly
