#include "brenvoly_ui/common/focus_keeper.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace brenvoly::ui {
namespace {

QString roleOf(const QWidget* w) {
    const QVariant role = w->property(kFocusRoleProperty);
    if (role.isValid() && !role.toString().isEmpty()) return role.toString();
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    return w->objectName();
}

// Would be shown once `root` is (the new widgets of a rebuild may not have been shown yet); old
// widgets hidden on their way out are left out.
bool shownUnder(const QWidget* w, const QWidget* root) { return w == root || w->isVisibleTo(root); }

bool sameKind(const QWidget* w, const FocusKey& key, const QWidget* root) {
    return key.className == w->metaObject()->className() && roleOf(w) == key.role && shownUnder(w, root);
}

bool takesFocus(const QWidget* w, const QWidget* root) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && shownUnder(w, root);
}

}  // namespace

FocusKey focusKeyIn(const QWidget* root) {
    QWidget* focused = QApplication::focusWidget();
    if (!root || !focused || !root->isAncestorOf(focused)) return {};
    FocusKey key;
    key.role = roleOf(focused);
    key.className = focused->metaObject()->className();
    // In the order the widgets were built, which a rebuild repeats.
    int index = 0;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w == focused) {
            key.index = index;
            return key;
        }
        if (sameKind(w, key, root)) ++index;
    }
    return {};
}

QWidget* widgetForKey(const QWidget* root, const FocusKey& key) {
    if (!root || !key.isValid()) return nullptr;
    QWidget* last = nullptr;
    int index = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!sameKind(w, key, root)) continue;
        if (index++ == key.index) return w;
        last = w;
    }
    // Fewer of them now (one went with the rebuild): the last one that is left.
    return last;
}

QWidget* firstTabStopIn(const QWidget* root) {
    if (!root) return nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (takesFocus(w, root)) return w;
    }
    return nullptr;
}

QWidget* restoreFocus(QWidget* root, const FocusKey& key) {
    if (!root || !key.isValid()) return nullptr;
    QWidget* target = widgetForKey(root, key);
    if (!target || !takesFocus(target, root)) target = firstTabStopIn(root);
    if (!target) return nullptr;
    target->setFocus(Qt::OtherFocusReason);
    return target;
}

void FocusKeeper::record(const QWidget* root) {
    // Still waiting, and the focus is where Qt put it meanwhile: the key stays.
    if (waiting_ && QApplication::focusWidget() == parkedOn_.data()) return;
    key_ = focusKeyIn(root);
    waiting_ = false;
}

QWidget* FocusKeeper::restore(QWidget* root) {
    // The control is there but off while a request runs: it takes the focus back once it is on.
    if (QWidget* twin = widgetForKey(root, key_); twin && !twin->isEnabled()) {
        waiting_ = true;
        parkedOn_ = QApplication::focusWidget();
        return nullptr;
    }
    QWidget* target = restoreFocus(root, key_);
    if (!target && key_.isValid()) {
        waiting_ = true;
        parkedOn_ = QApplication::focusWidget();
        return nullptr;
    }
    key_ = {};
    waiting_ = false;
    return target;
}

}  // namespace brenvoly::ui
