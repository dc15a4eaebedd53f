#pragma once
// Small building blocks the App's screens share that the component library does not have: the
// frame of the account screens with its back button, the order of their forms, the password
// toggle, the standard dialog opened over the window and the empty state of a list. They take every colour and font from the
// theme.
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <QList>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"

class QStackedLayout;

namespace brenvoly {

// The frame of the three account screens: the library's sign-in frame (grid background, logo
// ">_", brand word, tagline, the content in a column at most 400 px wide, the signature) around
// each content step, and an optional back button top-left.
class AuthFrame : public QWidget {
    Q_OBJECT
public:
    AuthFrame(const QString& screenLabel, const QString& tagline, QWidget* parent = nullptr);
    // Replaces the content column.
    void setContent(QWidget* content);
    // Shows or removes the back button ("Zurück", "Zurück zur Anmeldung").
    void setBackAction(std::function<void()> action);
    QToolButton* backButton() const { return back_; }
    void setScreenLabel(const QString& label) { setAccessibleName(label); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString tagline_;
    QStackedLayout* stack_;
    QWidget* content_ = nullptr;
    QToolButton* back_;
};

// Fills the column of a sign-in card: `fields` 16 px apart, then `extra` (when given) 16 px
// below, the error line (hidden until there is an error) and, 24 px lower, the button.
void fillAuthForm(QVBoxLayout* form, const QList<ui::AuthTextField*>& fields, ui::AuthErrorText* error,
                  ui::AuthPrimaryButton* button, QLayout* extra = nullptr);
// Enter in each of `fields` moves to the next one; in the last it runs `submit`.
void chainAuthFields(QObject* context, const QList<ui::AuthTextField*>& fields, std::function<void()> submit);
// Shows `error` on the form's error line, or hides the line when there is none.
void showAuthError(ui::AuthErrorText* line, const std::optional<QString>& error);

// The eye button at the end of a password field, toggling between hidden and shown.
QToolButton* makePasswordToggle(QLineEdit* field, std::function<void(bool hidden)> onToggle);
// Makes `toggle` such an eye button for `field`.
void bindPasswordToggle(QToolButton* toggle, QLineEdit* field, std::function<void(bool hidden)> onToggle);
void setPasswordToggleState(QToolButton* toggle, bool hidden);

// A decorative icon at the start of `field`, read out as `name`.
void addLeadingIcon(QLineEdit* field, const QIcon& icon, const QString& name);

// Opens the library's standard dialog with `title`, `content` and `actions` over the window of
// `anchor`; a click outside or Escape closes it without an answer, as any dialog. The overlay is
// named `objectName` (and read out as the title); it deletes itself once closed. Buttons made
// with ui::GlassDialog::actionButton close it with their result.
ui::ModalOverlay* openGlassDialog(QWidget* anchor, const QString& objectName, const QString& title, QWidget* content,
                                  const QList<QWidget*>& actions);

// The empty state of a list: a grey icon above a grey line of text, centred.
QWidget* makeEmptyState(const QIcon& icon48, const QString& text);

// Runs `fn` once `widget` has painted its next frame (at once after the event loop turns when
// the widget is not on screen; at the latest after `boundMs`). Nothing runs when `widget` goes.
void runAfterNextFrame(QWidget* widget, std::function<void()> fn, int boundMs = 200);

}  // namespace brenvoly
