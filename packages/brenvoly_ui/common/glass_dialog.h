#pragma once
// The application's standard dialog: surface 0xFF1A1A1A, corner radius 12, a 1 px orange border
// (whatever the accent), the title in the accent colour, the content with orange 14 px as its
// default text, the actions in a row along the bottom.
//
//   auto* dialog = new GlassDialog(QStringLiteral("Chat löschen?"), GlassDialog::textContent(text),
//       {GlassDialog::actionButton(QStringLiteral("Abbrechen"), GlassDialog::cancelButtonStyle(), false),
//        GlassDialog::actionButton(QStringLiteral("Löschen"), GlassDialog::destructiveButtonStyle(), true)});
//   if (co_await GlassDialog::open(anchor, dialog, {.dismissible = false}) == QVariant(true)) { ... }
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRgb>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

class GlassDialog : public QWidget {
    Q_OBJECT
public:
    // `actionsAlignment`: Qt::AlignRight (the usual end) or Qt::AlignLeft (start), or centred.
    GlassDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions,
                QRgb accentColor = colors::orange, Qt::Alignment actionsAlignment = Qt::AlignRight,
                QWidget* parent = nullptr);

    // A text button with grey text, for cancelling.
    static ButtonStyle cancelButtonStyle() { return ButtonStyle::Cancel; }
    // A red filled button with white text, for destructive choices.
    static ButtonStyle destructiveButtonStyle() { return ButtonStyle::Destructive; }

    // A button that closes the dialog's overlay with `result` (the overlay closes first, then
    // whoever awaits the result runs).
    static QPushButton* actionButton(const QString& label, ButtonStyle style, const QVariant& result);
    // A wrapping label in the dialog's content style.
    static QLabel* textContent(const QString& text);

    // Opens `dialog` in an OverlayDialog over the window of `anchor` and yields its result
    // (invalid when dismissed).
    static QCoro::Task<QVariant> open(QWidget* anchor, GlassDialog* dialog, ModalOverlay::Options options = {});

    QString title() const { return title_->text(); }
    QRgb accentColor() const { return accent_; }
    QWidget* content() const { return content_; }
    QColor borderColor() const { return QColor::fromRgba(colors::orange); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QWidget* content_;
    QRgb accent_;
};

}  // namespace brenvoly::ui
