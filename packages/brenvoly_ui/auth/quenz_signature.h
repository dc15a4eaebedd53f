#pragma once
// The maker's one-line signature under the sign-in forms: "made mit ♥ aus der Quenz" in grey
// with an orange heart; screen readers read "made mit Liebe aus der Quenz".
#include <QLabel>

namespace brenvoly::ui {

class QuenzSignature : public QLabel {
    Q_OBJECT
public:
    explicit QuenzSignature(QWidget* parent = nullptr);
};

}  // namespace brenvoly::ui
