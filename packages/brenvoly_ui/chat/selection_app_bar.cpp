#include "brenvoly_ui/chat/selection_app_bar.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

SelectionAppBar::SelectionAppBar(int count, SelectionCapabilities capabilities, Callbacks callbacks, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    const QColor orange = QColor::fromRgba(colors::orange);
    clear_ = new ChatIconButton(ChatIcon::Close, orange, 22, QStringLiteral("Auswahl aufheben"), this);
    title_ = new ui::PlainLabel(this);
    applyTextStyle(title_, TextStyle{colors::orange, 16, QFont::Bold});
    copy_ = new ChatIconButton(ChatIcon::Copy, orange, 22, QStringLiteral("Kopieren"), this);
    forward_ = new ChatIconButton(ChatIcon::Forward, orange, 22, QString(), this);
    delete_ = new ChatIconButton(ChatIcon::Bin, QColor::fromRgba(colors::red), 22, QString(), this);
    row->addWidget(clear_);
    row->addSpacing(8);
    row->addWidget(title_, 1);
    row->addWidget(copy_);
    row->addWidget(forward_);
    row->addWidget(delete_);
    row->addSpacing(4);
    setFixedHeight(56);
    auto hook = [](const std::function<void()>& f) {
        return [f] {
            if (f) {
                f();
            }
        };
    };
    connect(clear_, &QAbstractButton::clicked, this, hook(callbacks.onClear));
    connect(copy_, &QAbstractButton::clicked, this, hook(callbacks.onCopy));
    connect(forward_, &QAbstractButton::clicked, this, hook(callbacks.onForward));
    connect(delete_, &QAbstractButton::clicked, this, hook(callbacks.onDelete));
    update(count, capabilities);
}

QString SelectionAppBar::forwardLabel(const SelectionCapabilities& caps) {
    return caps.canForward ? QStringLiteral("Weiterleiten") : QStringLiteral("Höchstens 30 auf einmal");
}

QString SelectionAppBar::deleteLabel(const SelectionCapabilities& caps) {
    return caps.canDelete ? QStringLiteral("Löschen") : QStringLiteral("Nur eigene Nachrichten löschbar");
}

void SelectionAppBar::update(int count, SelectionCapabilities caps) {
    const QString title = QString::number(count) + QStringLiteral(" markiert");
    const bool changed = title_->text() != title;
    title_->setText(title);
    title_->setAccessibleName(title);
    copy_->setEnabled(caps.canCopy);
    forward_->setEnabled(caps.canForward);
    forward_->setLabel(forwardLabel(caps));
    delete_->setEnabled(caps.canDelete);
    delete_->setLabel(deleteLabel(caps));
    if (changed && QAccessible::isActive()) {
        // A live region: the new count is announced.
        QAccessibleEvent event(title_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void SelectionAppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::surface));
}

}  // namespace brenvoly::ui
