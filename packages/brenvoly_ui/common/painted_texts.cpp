/*
 * Keeps the screen-reader items of self-painted texts in step with the painting.
 * refreshPaintedTexts() compares the new list with shown_ by id and reports each difference. Items
 * are made on first demand, remembered in ids_, and deleted when their text goes or the owner is
 * destroyed.
 */
#include "brenvoly_ui/common/painted_texts.h"

#include "brenvoly_ui/common/accessible_roles.h"

namespace brenvoly::ui {

// The screen-reader item of one painted text (made by the library's accessibility code).
QAccessibleInterface* paintedTextAccessible(QWidget* host, PaintedTexts* texts, const QString& id);

namespace {

const PaintedText* textOf(const QList<PaintedText>& texts, const QString& id) {
    for (const PaintedText& t : texts) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace

PaintedTexts::~PaintedTexts() {
    *self_ = nullptr;
    for (QAccessible::Id id : std::as_const(ids_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

QAccessibleInterface* PaintedTexts::paintedTextInterface(const QString& id) {
    if (!paintedText(id)) {
        return nullptr;
    }
    auto it = ids_.constFind(id);
    if (it == ids_.constEnd()) {
        installAccessibleFactories();
        // Registering hands the interface to Qt's accessibility cache, so the id is kept here and
        // deletion goes through it.
        it = ids_.insert(id, QAccessible::registerAccessibleInterface(paintedTextAccessible(paintedTextHost(), this, id)));
    }
    return QAccessible::accessibleInterface(*it);
}

void PaintedTexts::paintedTextChanged(const QString& id, QAccessible::Event change) {
    // Without a listener no items are made.
    if (!QAccessible::isActive()) {
        return;
    }
    if (QAccessibleInterface* iface = paintedTextInterface(id)) {
        QAccessibleEvent event(iface, change);
        QAccessible::updateAccessibility(&event);
    }
}

void PaintedTexts::refreshPaintedTexts() {
    const QList<PaintedText> now = currentPaintedTexts();
    // A text that went is told while it is still in the tree, then dropped.
    for (qsizetype i = shown_.size() - 1; i >= 0; --i) {
        const QString id = shown_.at(i).id;
        if (textOf(now, id)) {
            continue;
        }
        paintedTextChanged(id, QAccessible::ObjectDestroyed);
        if (auto it = ids_.constFind(id); it != ids_.constEnd()) {
            const QAccessible::Id made = *it;
            // Taken out of the hash before the interface is deleted, so no lookup can return a
            // dead id.
            ids_.remove(id);
            QAccessible::deleteAccessibleInterface(made);
        }
        // Walking backwards keeps the indexes still to come valid.
        shown_.removeAt(i);
    }
    const QList<PaintedText> before = shown_;
    // Replaced before the events go out: paintedTextInterface() looks ids up in shown_ and would
    // find nothing for a new text.
    shown_ = now;
    for (const PaintedText& text : now) {
        const PaintedText* old = textOf(before, text.id);
        if (!old) {
            paintedTextChanged(text.id, QAccessible::ObjectCreated);
            continue;
        }
        // An id whose words went from "A" to "B" gives one NameChanged and keeps its item.
        if (old->text != text.text) {
            paintedTextChanged(text.id, QAccessible::NameChanged);
        }
        if (old->description != text.description) {
            paintedTextChanged(text.id, QAccessible::DescriptionChanged);
        }
        if (old->covered != text.covered) {
            paintedTextChanged(text.id, text.covered ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        }
    }
}

const PaintedText* PaintedTexts::paintedText(const QString& id) const {
    return textOf(shown_, id);
}

}  // namespace brenvoly::ui
