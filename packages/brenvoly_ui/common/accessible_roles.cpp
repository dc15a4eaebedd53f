#include "brenvoly_ui/common/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

// The screen-reader items of a widget that paints texts (a friend of PaintedTexts) and of one
// of its texts.
QAccessibleInterface* paintedTextsAccessible(QWidget* widget, PaintedTexts* texts, QAccessible::Role role);
QAccessibleInterface* paintedTextAccessible(QWidget* host, PaintedTexts* texts, const QString& id);

namespace {

constexpr const char* kRoleProperty = "brenvolyAccessibleRole";
constexpr const char* kRingProperty = "brenvolyFocusRing";
constexpr const char* kHiddenProperty = "brenvolyHiddenFromScreenReaders";
constexpr const char* kPlaceholderProperty = "brenvolyPlaceholderDescription";

// The ring around the focused control: drawn just outside it, never in the way of the mouse.
class FocusRing : public QFocusFrame {
public:
    FocusRing() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    // QFocusFrame stacks itself under the control where the style draws no frame above it; the
    // ring stays on top, where it can be seen.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool handled = QFocusFrame::eventFilter(watched, event);
        settle();
        return handled;
    }
    void showEvent(QShowEvent* event) override {
        QFocusFrame::showEvent(event);
        settle();
    }
public:
    // On top, and without the style's mask (which keeps only a band outside the control).
    void settle() {
        if (widget() && isVisible()) {
            clearMask();
            raise();
        }
    }

    void paintEvent(QPaintEvent*) override {
        // Along the control's own edge (the frame reaches a little past it), so that a control
        // that fills its parent keeps its ring in view.
        const QWidget* w = widget();
        const qreal mx = w ? (width() - w->width()) / 2.0 : 0;
        const qreal my = w ? (height() - w->height()) / 2.0 : 0;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(colors::orange), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(mx + 1, my + 1, -mx - 1, -my - 1), 6, 6);
    }
};

bool wantsRing(const QWidget* w) {
    if (!w || !(w->focusPolicy() & Qt::TabFocus)) {
        return false;
    }
    if (w->property(kRingProperty).toBool()) {
        return true;
    }
    // A scroll area as a tab stop of its own (it scrolls by the keys) has no frame to show it.
    if (qobject_cast<const QScrollArea*>(w)) {
        return true;
    }
    // A button with a style sheet of its own: that sheet overrides the theme's focus rules.
    return qobject_cast<const QAbstractButton*>(w) && !w->styleSheet().isEmpty();
}

// The children a screen reader meets: widgets inside this one that are not hidden and not
// windows of their own.
QList<QWidget*> shownChildren(const QWidget* widget) {
    QList<QWidget*> out;
    for (QObject* o : widget->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || w->isHidden() || qobject_cast<QFocusFrame*>(w) ||
            w->objectName() == QLatin1String("qt_rubberband") || isHiddenFromScreenReaders(w)) {
            continue;
        }
        out << w;
    }
    return out;
}

class ContainerAccessible : public QAccessibleWidget {
public:
    ContainerAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    int childCount() const override { return static_cast<int>(shownChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> kids = shownChildren(widget());
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType()) {
            return -1;
        }
        return static_cast<int>(shownChildren(widget()).indexOf(static_cast<QWidget*>(child->object())));
    }
};

class MarkedAccessible : public ContainerAccessible {
public:
    MarkedAccessible(QWidget* w, QAccessible::Role role) : ContainerAccessible(w, role) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* label = qobject_cast<QLabel*>(widget())) {
                return label->textFormat() == Qt::PlainText ? label->text()
                                                            : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            }
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable() && widget()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        return name == pressAction() ? QStringLiteral("Drücken") : QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        return name == pressAction() ? QStringLiteral("Öffnet, wofür der Eintrag steht")
                                     : QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !pressable() || !widget()->isEnabled()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
        if (widget()) {
            QCoreApplication::sendEvent(widget(), &release);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->focusPolicy() != Qt::NoFocus) {
            s.focusable = true;
        }
        return s;
    }

private:
    bool pressable() const { return role() == QAccessible::Button || role() == QAccessible::ListItem; }
};

// A part that a widget paints itself, as a leaf of the widget's tree: no object and no children
// of its own; it lives as long as its widget.
class PaintedLeafAccessible : public QAccessibleInterface {
public:
    explicit PaintedLeafAccessible(QWidget* host) : host_(host) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<QWidget> host_;
};

// One painted entry of a PaintedItems widget.
class PaintedItemAccessible : public PaintedLeafAccessible, public QAccessibleActionInterface {
public:
    PaintedItemAccessible(QWidget* host, PaintedItems* items, int index)
        : PaintedLeafAccessible(host), items_(items), index_(index) {}

    bool isValid() const override { return host_ && index_ < items_->paintedCount(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return QString();
        }
        switch (t) {
        case QAccessible::Name: return items_->paintedName(index_);
        case QAccessible::Description: return items_->paintedDescription(index_);
        default: return QString();
        }
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        QWidget* surface = items_->paintedSurface();
        const QRect r = items_->paintedRect(index_);
        return QRect(surface->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        const bool current = items_->currentPainted() == index_;
        s.focused = current && host_->hasFocus();
        s.selected = current;
        const QRect r = items_->paintedRect(index_);
        s.offscreen = !items_->paintedSurface()->rect().intersects(r);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction(), setFocusAction()} : QStringList();
    }
    QString localizedActionName(const QString& name) const override {
        if (name == pressAction()) {
            return QStringLiteral("Öffnen");
        }
        return name == setFocusAction() ? QStringLiteral("Auswählen") : QString();
    }
    QString localizedActionDescription(const QString& name) const override { return localizedActionName(name); }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            items_->setCurrentPainted(index_);
            items_->pressPainted(index_);
        } else if (name == setFocusAction()) {
            items_->setCurrentPainted(index_);
            host_->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList();
    }

    int index() const { return index_; }

private:
    PaintedItems* items_;
    int index_;
};

// The widget of a PaintedItems list: a list of its entries.
class PaintedListAccessible : public QAccessibleWidget {
public:
    PaintedListAccessible(QWidget* host, PaintedItems* items) : QAccessibleWidget(host, QAccessible::List), items_(items) {}
    int childCount() const override { return items_->paintedCount(); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < items_->paintedCount() ? items_->paintedInterface(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* item = dynamic_cast<const PaintedItemAccessible*>(child);
        return item && item->parent() && item->parent()->object() == object() ? item->index() : -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int current = items_->currentPainted();
        return widget()->hasFocus() && current >= 0 && current < items_->paintedCount() ? items_->paintedInterface(current)
                                                                                          : nullptr;
    }

private:
    PaintedItems* items_;
};

// One text of a PaintedTexts widget.
class PaintedTextAccessible : public PaintedLeafAccessible {
public:
    PaintedTextAccessible(QWidget* host, PaintedTexts* texts, QString id)
        : PaintedLeafAccessible(host), texts_(texts), id_(std::move(id)) {}

    bool isValid() const override { return host_ && shown(); }
    QString text(QAccessible::Text t) const override {
        const PaintedText* text = shown();
        if (!text) {
            return {};
        }
        return t == QAccessible::Name ? text->text : t == QAccessible::Description ? text->description : QString();
    }
    QRect rect() const override {
        const PaintedText* text = shown();
        return text && host_ ? QRect(host_->mapToGlobal(text->rect.topLeft()), text->rect.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const PaintedText* text = shown();
        if (!text || !host_) {
            s.invalid = true;
            return s;
        }
        s.readOnly = true;
        s.invisible = text->covered || !host_->isVisible();
        s.offscreen = !host_->rect().intersects(text->rect);
        return s;
    }

    const QString& id() const { return id_; }
    const QWidget* host() const { return host_; }

private:
    const PaintedText* shown() const { return texts_->paintedText(id_); }

    PaintedTexts* texts_;
    QString id_;
};

// A PaintedTexts widget: its texts, then its shown child widgets.
class PaintedTextsAccessible : public MarkedAccessible {
public:
    PaintedTextsAccessible(QWidget* w, std::shared_ptr<PaintedTexts*> texts, QAccessible::Role role)
        : MarkedAccessible(w, role), texts_(std::move(texts)) {}
    int childCount() const override { return textCount() + ContainerAccessible::childCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) {
            return nullptr;
        }
        if (index < textCount()) {
            PaintedTexts* texts = *texts_;
            return texts->paintedTextInterface(texts->paintedTexts().at(index).id);
        }
        return ContainerAccessible::child(index - textCount());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (auto* text = dynamic_cast<const PaintedTextAccessible*>(child)) {
            if (text->host() != widget() || !*texts_) {
                return -1;
            }
            const QList<PaintedText>& texts = (*texts_)->paintedTexts();
            for (int i = 0; i < texts.size(); ++i) {
                if (texts.at(i).id == text->id()) {
                    return i;
                }
            }
            return -1;
        }
        const int index = ContainerAccessible::indexOfChild(child);
        return index < 0 ? -1 : textCount() + index;
    }

private:
    int textCount() const { return *texts_ ? static_cast<int>((*texts_)->paintedTexts().size()) : 0; }

    std::shared_ptr<PaintedTexts*> texts_;
};

QAccessibleInterface* libraryAccessible(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* w = static_cast<QWidget*>(object);
    if (auto* items = dynamic_cast<PaintedItems*>(object)) {
        return new PaintedListAccessible(w, items);
    }
    const QVariant marked = w->property(kRoleProperty);
    if (auto* texts = dynamic_cast<PaintedTexts*>(object)) {
        return paintedTextsAccessible(w, texts, marked.isValid() ? static_cast<QAccessible::Role>(marked.toInt())
                                                                 : QAccessible::Client);
    }
    if (marked.isValid()) {
        return new MarkedAccessible(w, static_cast<QAccessible::Role>(marked.toInt()));
    }
    if (key == QLatin1String("QStackedWidget")) {
        return new ContainerAccessible(w, QAccessible::LayeredPane);
    }
    if (key == QLatin1String("QWidget")) {
        return new ContainerAccessible(w, QAccessible::Client);
    }
    return nullptr;
}

void mark(QWidget* widget, QAccessible::Role role);

}  // namespace

void installFocusRing() {
    static const bool installed = [] {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app) {
            return false;
        }
        static QPointer<FocusRing> ring;
        QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
            if (wantsRing(now) && !now->isWindow()) {
                if (!ring) {
                    ring = new FocusRing;
                }
                ring->setWidget(now);
                ring->show();
                ring->settle();
            } else if (ring) {
                ring->setWidget(nullptr);
                ring->hide();
            }
        });
        return true;
    }();
    Q_UNUSED(installed);
}

void needsFocusRing(QWidget* widget) {
    widget->setProperty(kRingProperty, true);
}

void installAccessibleFactories() {
    static const bool installed = [] {
        QAccessible::installFactory(libraryAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace {
// Marks `widget` with `role`; an interface made for it before (setting its name makes one) is
// dropped, so the next query comes to the library's factory.
void mark(QWidget* widget, QAccessible::Role role) {
    installAccessibleFactories();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace

void markHeading(QWidget* widget) {
    mark(widget, QAccessible::Heading);
}

void markPressable(QWidget* widget, QAccessible::Role role) {
    mark(widget, role);
    if (widget->focusPolicy() == Qt::NoFocus) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
}

void markDialog(QWidget* widget) {
    mark(widget, QAccessible::Dialog);
}

void markDecorative(QWidget* widget) {
    mark(widget, QAccessible::Graphic);
}

void hideFromScreenReaders(QWidget* widget) {
    installAccessibleFactories();
    widget->setProperty(kHiddenProperty, true);
}

bool isHiddenFromScreenReaders(const QWidget* widget) {
    return widget && widget->property(kHiddenProperty).toBool();
}

namespace {
template <typename Field>
void placeholderFor(Field* field, const QString& text) {
    field->setPlaceholderText(text);
    const QString before = field->property(kPlaceholderProperty).toString();
    if (field->accessibleDescription().isEmpty() || field->accessibleDescription() == before) {
        field->setAccessibleDescription(text);
        field->setProperty(kPlaceholderProperty, text);
    }
}
}  // namespace

void setPlaceholder(QPlainTextEdit* field, const QString& text) {
    placeholderFor(field, text);
}

void setPlaceholder(QTextEdit* field, const QString& text) {
    placeholderFor(field, text);
}

QAccessible::Role markedRole(const QWidget* widget) {
    const QVariant marked = widget ? widget->property(kRoleProperty) : QVariant();
    return marked.isValid() ? static_cast<QAccessible::Role>(marked.toInt()) : QAccessible::NoRole;
}

void FocusReturn::remember(QWidget* overlay) {
    if (opener_) {
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != overlay && !overlay->isAncestorOf(focus)) {
        opener_ = focus;
    }
}

void FocusReturn::restore(QWidget* overlay) {
    QWidget* opener = opener_;
    opener_ = nullptr;
    if (!opener || opener == overlay || overlay->isAncestorOf(opener)) {
        return;
    }
    // Now, when the opener is in view; and once more after the events of the closing have run:
    // a widget that hides while it holds the focus passes it on to the next control right after
    // its hide event, and the page of the opener may come into view only a moment later.
    auto giveBack = [](QWidget* target) {
        QWidget* now = QApplication::focusWidget();
        if (target->isVisible() && target->isEnabled() && now != target &&
            (!now || !now->isVisible() || now->window() == target->window())) {
            target->setFocus(Qt::PopupFocusReason);
        }
    };
    giveBack(opener);
    QPointer<QWidget> target = opener;
    QPointer<QWidget> closing = overlay;
    QTimer::singleShot(0, opener, [target, closing, giveBack] {
        QWidget* now = QApplication::focusWidget();
        // Unless the focus went on to a control the person chose meanwhile (not the one that
        // closed, not one inside it).
        if (target && (!now || now == closing || (closing && closing->isAncestorOf(now)) || now->window() == target->window())) {
            giveBack(target);
        }
    });
}

PaintedItems::~PaintedItems() {
    for (QAccessible::Id id : std::as_const(ids_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

QAccessibleInterface* PaintedItems::paintedInterface(int index) {
    auto it = ids_.constFind(index);
    if (it == ids_.constEnd()) {
        installAccessibleFactories();
        it = ids_.insert(index, QAccessible::registerAccessibleInterface(new PaintedItemAccessible(paintedHost(), this, index)));
    }
    return QAccessible::accessibleInterface(*it);
}

QAccessibleInterface* paintedTextsAccessible(QWidget* widget, PaintedTexts* texts, QAccessible::Role role) {
    return new PaintedTextsAccessible(widget, texts->self_, role);
}

QAccessibleInterface* paintedTextAccessible(QWidget* host, PaintedTexts* texts, const QString& id) {
    return new PaintedTextAccessible(host, texts, id);
}

void PaintedItems::setCurrentPainted(int index) {
    const int count = paintedCount();
    if (count == 0) {
        current_ = -1;
        return;
    }
    index = std::clamp(index, 0, count - 1);
    if (index == current_) {
        return;
    }
    current_ = index;
    revealPainted(index);
    paintedSurface()->update();
    if (QAccessible::isActive() && paintedHost()->hasFocus()) {
        QAccessibleEvent event(paintedInterface(index), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

bool PaintedItems::handleListKey(QKeyEvent* event) {
    const int count = paintedCount();
    if (count == 0 || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const int cur = current_ < 0 ? 0 : current_;
    const int cols = std::max(1, paintedColumns());
    const int page = std::max(1, paintedSurface()->height() / std::max(1, paintedRect(0).height())) * cols;
    switch (event->key()) {
    case Qt::Key_Left: setCurrentPainted(current_ < 0 ? 0 : cur - 1); return true;
    case Qt::Key_Right: setCurrentPainted(current_ < 0 ? 0 : cur + 1); return true;
    case Qt::Key_Up: setCurrentPainted(current_ < 0 ? 0 : cur - cols); return true;
    case Qt::Key_Down: setCurrentPainted(current_ < 0 ? 0 : cur + cols); return true;
    case Qt::Key_PageUp: setCurrentPainted(cur - page); return true;
    case Qt::Key_PageDown: setCurrentPainted(cur + page); return true;
    case Qt::Key_Home: setCurrentPainted(0); return true;
    case Qt::Key_End: setCurrentPainted(count - 1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        setCurrentPainted(cur);
        pressPainted(cur);
        return true;
    default: return false;
    }
}

bool pressOnEnter(QAbstractButton* button, QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->isEnabled()) return false;
    event->accept();
    button->click();
    return true;
}

void paintFocusMark(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(colors::orange), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

}  // namespace brenvoly::ui
