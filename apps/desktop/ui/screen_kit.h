#pragma once
// Small building blocks the App's screens share: the frame and form parts of the account screens,
// the recovery-code card, the standard dialog and the snack bar. They take every colour and font
// from the theme.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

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

// A titled card of one account form.
QWidget* makeAuthCard(const QString& title, QWidget* body);

// An outlined input with a label; read out as a text field with `screenReaderLabel`.
QLineEdit* makeAuthField(const QString& label, const QString& screenReaderLabel, bool obscured);
// The eye button at the end of a password field, toggling between hidden and shown.
QToolButton* makePasswordToggle(QLineEdit* field, std::function<void(bool hidden)> onToggle);
void setPasswordToggleState(QToolButton* toggle, bool hidden);

// The accent button of a form with a loading state.
class AuthButton : public QPushButton {
    Q_OBJECT
public:
    AuthButton(const QString& label, const QString& loadingLabel, QWidget* parent = nullptr);
    void setLoading(bool loading);
    bool loading() const { return loading_; }
    // Enabled only when not loading and `active`.
    void setActive(bool active);

private:
    void refresh();
    QString label_;
    QString loadingLabel_;
    bool loading_ = false;
    bool active_ = true;
};

// "! " + message in red, read out as "Fehler: " + message; hidden while empty.
class ErrorLine : public QLabel {
    Q_OBJECT
public:
    explicit ErrorLine(QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// A decorative icon at the start of `field`, read out as `name`.
void addLeadingIcon(QLineEdit* field, const QIcon& icon, const QString& name);

// A small underlined text link.
QPushButton* makeAuthLink(const QString& label);

// The one-time recovery code: the code, "Kopieren", the warning, the tick and the button.
class RecoveryCodePanel : public QWidget {
    Q_OBJECT
public:
    RecoveryCodePanel(const QString& code, const QString& buttonLabel, const QString& loadingLabel,
                      QWidget* parent = nullptr);
    void setLoading(bool loading);
    void setError(const std::optional<QString>& error);
    QPushButton* copyButton() const { return copy_; }
    QCheckBox* savedTick() const { return tick_; }
    AuthButton* continueButton() const { return button_; }
    QLabel* codeLabel() const { return code_; }

signals:
    void continueRequested();

private:
    void refresh();
    QString codeText_;
    QLabel* code_;
    QPushButton* copy_;
    QCheckBox* tick_;
    ErrorLine* error_;
    AuthButton* button_;
    bool loading_ = false;
};

// Opens the library's standard dialog with `title`, `content` and `actions` over the window of
// `anchor`; not closed by a click outside. The overlay is named `objectName` (and read out as the
// title); it deletes itself once closed. Buttons made with ui::GlassDialog::actionButton close it
// with their result.
ui::ModalOverlay* openGlassDialog(QWidget* anchor, const QString& objectName, const QString& title, QWidget* content,
                                  const QList<QWidget*>& actions);

// The top bar of a full page (contacts, new chat): back button ("Zurück") and title, on the
// surface colour. `objectName` names the bar.
QWidget* makePageBar(const QString& objectName, const QString& title, std::function<void()> onBack);

// The empty state of a list: a grey icon above a grey line of text, centred.
QWidget* makeEmptyState(const QIcon& icon48, const QString& text);

// Runs `fn` once `widget` has painted its next frame (at once after the event loop turns when
// the widget is not on screen; at the latest after `boundMs`). Nothing runs when `widget` goes.
void runAfterNextFrame(QWidget* widget, std::function<void()> fn, int boundMs = 200);

// Shows a short message at the bottom of `anchor`'s window for `ms` milliseconds.
void showSnackbar(QWidget* anchor, const QString& text, int ms = 4000);

}  // namespace brenvoly
