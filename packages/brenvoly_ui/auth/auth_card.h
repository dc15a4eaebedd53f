#pragma once
// The translucent card that holds one sign-in form: a GlassPanel with blur, an orange glow and
// 24 px of inner spacing; the title (orange, 18 px, bold), 24 px, then the children stretched to
// the full width, in order.
#include <QList>
#include <QString>
#include <QWidget>

#include "brenvoly_ui/common/glass_panel.h"

class QLabel;
class QVBoxLayout;

namespace brenvoly::ui {

class AuthCard : public GlassPanel {
    Q_OBJECT
public:
    // Takes ownership of the children.
    AuthCard(const QString& title, const QList<QWidget*>& children, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // The column holding the title and the children (for adding spacing between children).
    QVBoxLayout* column() const { return column_; }

private:
    QLabel* title_;
    QVBoxLayout* column_;
};

}  // namespace brenvoly::ui
