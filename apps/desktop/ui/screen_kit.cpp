/*
 * Holds the shared parts of the desktop screens: the frame of the sign-in pages, helpers that lay
 * out and wire their forms, dialog and empty-state builders, and a way to run code after a
 * repaint. A sign-in screen derives from AuthFrame, builds its fields, passes them to fillAuthForm
 * and chainAuthFields, and shows the result with setContent. The frame stacks its pages and keeps
 * one back button floating above them. The form helpers hold no state; what they connect lives in
 * the widgets passed in.
 */
#include "desktop/ui/screen_kit.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "brenvoly_ui/auth/auth_scaffold.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using ui::AppIcon;
using ui::AppIcons;
using ui::AppTheme;
using ui::ButtonStyle;
namespace colors = ui::colors;

// ---- AuthFrame ---------------------------------------------------------------------------------

AuthFrame::AuthFrame(const QString& screenLabel, const QString& tagline, QWidget* parent)
    : QWidget(parent), tagline_(tagline), stack_(new QStackedLayout(this)), back_(new QToolButton(this)) {
    setAccessibleName(screenLabel);
    setAutoFillBackground(false);
    stack_->setContentsMargins(0, 0, 0, 0);
    back_->setIcon(AppIcons::icon(AppIcon::Back, colors::orange));
    back_->setToolTip(QStringLiteral("Zurück"));
    back_->setAccessibleName(QStringLiteral("Zurück zur Anmeldung"));
    AppTheme::setButtonStyle(back_, ButtonStyle::Icon);
    // The button is not part of the stacked layout, so it is placed by hand. It stays hidden until
    // setBackAction gets an action.
    back_->move(12, 12);
    back_->hide();
}

void AuthFrame::setContent(QWidget* content) {
    // The library's sign-in frame around the content. The previous content stays (hidden in
    // its own frame): a later step may still read its fields.
    auto* scaffold = new ui::AuthScaffold(accessibleName(), tagline_, content);
    // Pages are added and not replaced, so each call leaves one more in the stack. The new page
    // would cover the floating back button, hence the raise at the end.
    stack_->addWidget(scaffold);
    stack_->setCurrentWidget(scaffold);
    content_ = content;
    back_->raise();
}

void AuthFrame::setBackAction(std::function<void()> action) {
    // Drops the earlier click handler first; otherwise a second call would make one click run both
    // the old and the new action.
    back_->disconnect();
    if (action) {
        connect(back_, &QToolButton::clicked, this, [action] { action(); });
        back_->show();
        back_->raise();
    } else {
        back_->hide();
    }
}

void AuthFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    back_->raise();
}

void fillAuthForm(QVBoxLayout* form, const QList<ui::AuthTextField*>& fields, ui::AuthErrorText* error,
                  ui::AuthPrimaryButton* button, QLayout* extra) {
    // The 16 px gap goes between fields only: four fields get three gaps and none above the first.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) form->addSpacing(16);
        form->addWidget(fields.at(i));
    }
    if (extra) {
        form->addSpacing(16);
        form->addLayout(extra);
    }
    // The gap above the message is the line's own margin, so it disappears with the line while
    // there is no error.
    error->setContentsMargins(0, 16, 0, 0);
    error->hide();
    form->addWidget(error);
    form->addSpacing(24);
    form->addWidget(button);
}

// Enter moves through the fields in list order and submits from the last: with four fields, the
// first three pass the focus on and the fourth calls submit. The connections end when context is
// destroyed, so submit may capture it.
void chainAuthFields(QObject* context, const QList<ui::AuthTextField*>& fields, std::function<void()> submit) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        QLineEdit* edit = fields.at(i)->lineEdit();
        if (i + 1 < fields.size()) {
            QLineEdit* next = fields.at(i + 1)->lineEdit();
            QObject::connect(edit, &QLineEdit::returnPressed, context, [next] { next->setFocus(); });
        } else {
            QObject::connect(edit, &QLineEdit::returnPressed, context, [submit] {
                if (submit) submit();
            });
        }
    }
}

// Without a value the line is cleared and hidden. An empty string that is present still shows the
// line.
void showAuthError(ui::AuthErrorText* line, const std::optional<QString>& error) {
    line->setMessage(error.value_or(QString()));
    line->setVisible(error.has_value());
}

// Icon and text name what a click will do, not the present state: while the password is hidden
// they offer to show it.
void setPasswordToggleState(QToolButton* toggle, bool hidden) {
    const QString text = hidden ? QStringLiteral("Passwort anzeigen") : QStringLiteral("Passwort verbergen");
    toggle->setIcon(AppIcons::icon(hidden ? AppIcon::Eye : AppIcon::EyeOff, colors::orange));
    toggle->setToolTip(ui::plainToolTip(text));
    toggle->setAccessibleName(text);
}

// Starts from the hidden state, so the field should be obscured when it is bound. The click
// handler doesn't change the echo mode itself; onToggle has to do that.
void bindPasswordToggle(QToolButton* toggle, QLineEdit* field, std::function<void(bool)> onToggle) {
    AppTheme::setButtonStyle(toggle, ButtonStyle::Icon);
    toggle->setFocusPolicy(Qt::TabFocus);  // after its field, by Tab; a click leaves the focus in the field
    setPasswordToggleState(toggle, true);
    QObject::connect(toggle, &QToolButton::clicked, field, [field, toggle, onToggle] {
        // A field in Password mode gives false here, so the click reveals it; any other mode gives
        // true and hides it again.
        const bool hidden = field->echoMode() != QLineEdit::Password;  // the new state
        setPasswordToggleState(toggle, hidden);
        onToggle(hidden);
    });
}

QToolButton* makePasswordToggle(QLineEdit* field, std::function<void(bool)> onToggle) {
    auto* toggle = new QToolButton;
    bindPasswordToggle(toggle, field, std::move(onToggle));
    return toggle;
}

// QLineEdit shows the action through a tool button of its own making, so that button is looked up
// among the children to name it. Buttons that have no accessible name yet are treated the same
// way.
void addLeadingIcon(QLineEdit* field, const QIcon& icon, const QString& name) {
    QAction* action = field->addAction(icon, QLineEdit::LeadingPosition);
    action->setText(name);
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->defaultAction() == action || button->accessibleName().isEmpty()) {
            button->setAccessibleName(name);
            button->setToolTip(ui::plainToolTip(name));
            ui::markDecorative(button);  // the field's sign, not a control of its own
        }
    }
}

// ---- Dialogs ---------------------------------------------------------------------

ui::ModalOverlay* openGlassDialog(QWidget* anchor, const QString& objectName, const QString& title, QWidget* content,
                                  const QList<QWidget*>& actions) {
    auto* dialog = new ui::GlassDialog(title, content, actions);
    auto* overlay = new ui::OverlayDialog(anchor, dialog);
    overlay->setObjectName(objectName);
    overlay->setAccessibleName(title);
    overlay->open();
    return overlay;
}

QWidget* makeEmptyState(const QIcon& icon48, const QString& text) {
    auto* empty = new QWidget;
    auto* column = new QVBoxLayout(empty);
    auto* icon = new ui::PlainLabel;
    icon->setPixmap(icon48.pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* line = new ui::PlainLabel(text);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(ui::colors::grey)));
    // The equal stretches above and below keep icon and text in the vertical middle.
    column->addStretch();
    column->addWidget(icon);
    column->addWidget(line);
    column->addStretch();
    return empty;
}

}  // namespace brenvoly

namespace brenvoly {

namespace {
// Fires its action once, on the watched widget's next paint or when the bound runs out.
class NextFrame : public QObject {
public:
    // The widget is the parent, so if it is destroyed first, the timers go too and the action
    // never runs. update() asks for a paint, so the wait doesn't depend on some other change.
    NextFrame(QWidget* widget, std::function<void()> fn, int boundMs) : QObject(widget), fn_(std::move(fn)) {
        widget->installEventFilter(this);
        widget->update();
        QTimer::singleShot(boundMs, this, [this] { fire(); });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // After the paint has finished: the action runs from the event loop.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
        // False lets the widget handle the event as usual; this object only watches.
        return false;
    }

private:
    void fire() {
        // Several paints and the time limit can each queue a call; the first one wins.
        if (done_) return;
        done_ = true;
        // Moved to a local so that the function outlives this object if the action destroys the
        // widget and, with it, its child.
        const std::function<void()> fn = std::move(fn_);
        deleteLater();
        if (fn) fn();
    }
    std::function<void()> fn_;
    bool done_ = false;
};
}  // namespace

// Does nothing for a null widget, and fn is dropped. A widget that is hidden or whose window is
// not exposed may get no paint, so fn then runs on the next turn of the event loop instead of
// waiting for boundMs.
void runAfterNextFrame(QWidget* widget, std::function<void()> fn, int boundMs) {
    if (!widget) return;
    const QWindow* window = widget->window()->windowHandle();
    if (!widget->isVisible() || !window || !window->isExposed()) {
        QTimer::singleShot(0, widget, std::move(fn));
        return;
    }
    new NextFrame(widget, std::move(fn), boundMs);
}

}  // namespace brenvoly
