#include "desktop/ui/screen_kit.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QApplication>
#include <QClipboard>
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
    back_->move(12, 12);
    back_->hide();
}

void AuthFrame::setContent(QWidget* content) {
    // The library's sign-in frame around the content. The previous content stays (hidden in
    // its own frame): a later step may still read its fields.
    auto* scaffold = new ui::AuthScaffold(accessibleName(), tagline_, content);
    stack_->addWidget(scaffold);
    stack_->setCurrentWidget(scaffold);
    content_ = content;
    back_->raise();
}

void AuthFrame::setBackAction(std::function<void()> action) {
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

QWidget* makeAuthCard(const QString& title, QWidget* body) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("authCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QWidget#authCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(ui::cssColor(ui::withOpacity(colors::surface, 0.9)), ui::cssRgb(colors::border)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* heading = new ui::PlainLabel(title);
    heading->setFont(AppTheme::baseFont(16, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(ui::cssRgb(colors::orange)));
    ui::markHeading(heading);
    layout->addWidget(heading);
    layout->addWidget(body);
    return card;
}

QLineEdit* makeAuthField(const QString& label, const QString& screenReaderLabel, bool obscured) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(label);
    field->setAccessibleName(screenReaderLabel);
    field->setMinimumHeight(44);
    if (obscured) field->setEchoMode(QLineEdit::Password);
    return field;
}

void setPasswordToggleState(QToolButton* toggle, bool hidden) {
    const QString text = hidden ? QStringLiteral("Passwort anzeigen") : QStringLiteral("Passwort verbergen");
    toggle->setIcon(AppIcons::icon(hidden ? AppIcon::Eye : AppIcon::EyeOff, colors::orange));
    toggle->setToolTip(ui::plainToolTip(text));
    toggle->setAccessibleName(text);
}

QToolButton* makePasswordToggle(QLineEdit* field, std::function<void(bool)> onToggle) {
    auto* toggle = new QToolButton;
    AppTheme::setButtonStyle(toggle, ButtonStyle::Icon);
    toggle->setFocusPolicy(Qt::TabFocus);  // after its field, by Tab; a click leaves the focus in the field
    setPasswordToggleState(toggle, true);
    QObject::connect(toggle, &QToolButton::clicked, field, [field, toggle, onToggle] {
        const bool hidden = field->echoMode() != QLineEdit::Password;  // the new state
        setPasswordToggleState(toggle, hidden);
        onToggle(hidden);
    });
    return toggle;
}

// ---- AuthButton --------------------------------------------------------------------------------

AuthButton::AuthButton(const QString& label, const QString& loadingLabel, QWidget* parent)
    : QPushButton(label, parent), label_(label), loadingLabel_(loadingLabel) {
    setMinimumHeight(48);
    AppTheme::setButtonStyle(this, ButtonStyle::Filled);
    refresh();
}

void AuthButton::setLoading(bool loading) {
    loading_ = loading;
    refresh();
}

void AuthButton::setActive(bool active) {
    active_ = active;
    refresh();
}

void AuthButton::refresh() {
    setText(loading_ ? QStringLiteral("◌ ") + loadingLabel_ : label_);
    QString name = label_;
    if (name.startsWith(QStringLiteral("> "))) name = name.mid(2);
    setAccessibleName(loading_ ? loadingLabel_ : name);
    setEnabled(!loading_ && active_);
}

// ---- ErrorLine ---------------------------------------------------------------------------------

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // server texts
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: %1; border: none;").arg(ui::cssRgb(colors::red)));
    hide();
}

void ErrorLine::setMessage(const std::optional<QString>& message) {
    message_ = message.value_or(QString());
    setText(QStringLiteral("! ") + message_);
    setAccessibleName(QStringLiteral("Fehler: ") + message_);
    setVisible(message.has_value());
}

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

QPushButton* makeAuthLink(const QString& label) {
    auto* link = new QPushButton(label);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; background: "
                                       "transparent; } QPushButton:disabled { color: %2; }")
                            .arg(ui::cssRgb(colors::orange), ui::cssRgb(colors::grey)));
    return link;
}

// ---- RecoveryCodePanel -------------------------------------------------------------------------

RecoveryCodePanel::RecoveryCodePanel(const QString& code, const QString& buttonLabel, const QString& loadingLabel,
                                     QWidget* parent)
    : QWidget(parent),
      codeText_(code),
      code_(new ui::PlainLabel(code)),
      copy_(new QPushButton(QStringLiteral("Kopieren"))),
      tick_(new QCheckBox(QStringLiteral("Ich habe den Code sicher gespeichert"))),
      error_(new ErrorLine),
      button_(new AuthButton(buttonLabel, loadingLabel)) {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    code_->setObjectName(QStringLiteral("recoveryCode"));
    code_->setAlignment(Qt::AlignCenter);
    code_->setFont(AppTheme::baseFont(22, QFont::Bold));
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(ui::cssRgb(colors::green)));
    QStringList spelled;
    for (const QChar c : code) spelled.append(QString(c));
    code_->setAccessibleName(QStringLiteral("Dein Wiederherstellungs-Code: ") + spelled.join(QLatin1Char(' ')));
    copy_->setAccessibleName(QStringLiteral("Code kopieren"));
    copy_->setIcon(AppIcons::icon(AppIcon::Copy, colors::orange));
    AppTheme::setButtonStyle(copy_, ButtonStyle::Outlined);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(codeText_);
        copy_->setText(QStringLiteral("Kopiert"));
        copy_->setIcon(AppIcons::icon(AppIcon::Check, colors::green));
        showSnackbar(this, QStringLiteral("Wiederherstellungs-Code kopiert"));
    });
    auto* warning = new ui::PlainLabel(QStringLiteral(
        "Dieser Code wird nur EINMAL angezeigt. Bewahre ihn sicher auf — er ist deine einzige Möglichkeit, dein "
        "Konto ohne Passwort wiederherzustellen."));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(ui::cssRgb(colors::yellow)));
    connect(tick_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(button_, &QPushButton::clicked, this, [this] {
        if (tick_->isChecked() && !loading_) emit continueRequested();
    });
    layout->addWidget(code_);
    layout->addWidget(copy_);
    layout->addWidget(warning);
    layout->addWidget(tick_);
    layout->addWidget(error_);
    layout->addWidget(button_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(makeAuthCard(QStringLiteral("// Wiederherstellungs-Code"), body));
    refresh();
}

void RecoveryCodePanel::setLoading(bool loading) {
    loading_ = loading;
    refresh();
}

void RecoveryCodePanel::setError(const std::optional<QString>& error) { error_->setMessage(error); }

void RecoveryCodePanel::refresh() {
    tick_->setEnabled(!loading_);
    button_->setLoading(loading_);
    button_->setActive(tick_->isChecked());
}

// ---- Dialogs and snack bar ---------------------------------------------------------------------

ui::ModalOverlay* openGlassDialog(QWidget* anchor, const QString& objectName, const QString& title, QWidget* content,
                                  const QList<QWidget*>& actions) {
    auto* dialog = new ui::GlassDialog(title, content, actions);
    auto* overlay = new ui::OverlayDialog(anchor, dialog, ui::ModalOverlay::Options{.dismissible = false});
    overlay->setObjectName(objectName);
    overlay->setAccessibleName(title);
    overlay->open();
    return overlay;
}

void showSnackbar(QWidget* anchor, const QString& text, int ms) {
    QWidget* host = anchor ? anchor->window() : nullptr;
    if (!host) return;
    auto* bar = new ui::PlainLabel(text, host);
    bar->setObjectName(QStringLiteral("snackbar"));
    bar->setAccessibleName(text);
    bar->setStyleSheet(QStringLiteral("QLabel#snackbar { background: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 8px; padding: 10px 16px; }")
                           .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::orange), ui::cssRgb(colors::border)));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 24);
    bar->show();
    bar->raise();
    QTimer::singleShot(ms, bar, &QObject::deleteLater);
}

QWidget* makePageBar(const QString& objectName, const QString& title, std::function<void()> onBack) {
    auto* bar = new QWidget;
    bar->setObjectName(objectName);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                           .arg(objectName, ui::cssRgb(ui::colors::surface)));
    auto* row = new QHBoxLayout(bar);
    auto* back = new QToolButton;
    back->setIcon(ui::AppIcons::icon(ui::AppIcon::Back, ui::colors::orange));
    back->setToolTip(QStringLiteral("Zurück"));
    back->setAccessibleName(QStringLiteral("Zurück"));
    ui::AppTheme::setButtonStyle(back, ui::ButtonStyle::Icon);
    QObject::connect(back, &QToolButton::clicked, bar, [onBack = std::move(onBack)] {
        if (onBack) onBack();
    });
    auto* label = new ui::PlainLabel(title);
    label->setFont(ui::AppTheme::baseFont(18, QFont::Bold));
    ui::markHeading(label);
    row->addWidget(back);
    row->addWidget(label, 1);
    return bar;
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
    NextFrame(QWidget* widget, std::function<void()> fn, int boundMs) : QObject(widget), fn_(std::move(fn)) {
        widget->installEventFilter(this);
        widget->update();
        QTimer::singleShot(boundMs, this, [this] { fire(); });
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // After the paint has finished: the action runs from the event loop.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire() {
        if (done_) return;
        done_ = true;
        const std::function<void()> fn = std::move(fn_);
        deleteLater();
        if (fn) fn();
    }
    std::function<void()> fn_;
    bool done_ = false;
};
}  // namespace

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
