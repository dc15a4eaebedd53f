/*
 * Shows a chat as rows painted straight onto a scroll area's viewport, without a widget per
 * message. setEntries swaps in a new list and keeps the layouts of unchanged rows; heights start
 * as estimates, and ensureVisibleMeasured replaces them with exact ones for what is on screen.
 * Per-message state such as swipe offset, tint and voice progress lives in states_ by message id,
 * so it survives rebuilt bubbles. Clicks and key presses meet in dispatchHit and openActions,
 * which report through callbacks_. Row numbers change with setEntries, so timers and gestures keep
 * message ids and ask rowOfMessage.
 */
#include "brenvoly_ui/chat/chat_timeline_view.h"

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "shared/util/async.h"
#include "brenvoly_ui/chat/timeline_rows.h"
#include "brenvoly_ui/chat/reaction_summary.h"
#include "brenvoly_ui/chat/media_info.h"
#include "brenvoly_ui/chat/bubble_content.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/models/jid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using namespace ui;

namespace {

// One control inside a painted row (quote, chip, voice button, ...): a button with its name and
// the press action.
class TimelineControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds positions, not a pointer to the control. The view is a QPointer, and isValid checks
    // both numbers against a freshly built control list before use, because a row can lose
    // controls, such as its recall link, while a screen reader still holds this object.
    TimelineControlAccessible(ChatTimelineView* view, int row, int control) : view_(view), row_(row), control_(control) {}
    bool isValid() const override {
        return view_ && row_ >= 0 && row_ < view_->rowCount() && control_ >= 0 && control_ < view_->controlsOf(row_).size();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::accessibleInterface(view_->accessibleRowId(row_)) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description)) {
            return QString();
        }
        return t == QAccessible::Name ? view_->controlsOf(row_).at(control_).name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return QRect();
        }
        const QRect r = view_->rowRect(row_);
        // Control rectangles are relative to their row, and rows to the viewport; both shifts come
        // first and mapToGlobal last. toAlignedRect rounds outwards, so the whole control is
        // covered.
        const QRect c = view_->controlsOf(row_).at(control_).rect.translated(r.topLeft()).toAlignedRect();
        return QRect(view_->viewport()->mapToGlobal(c.topLeft()), c.size());
    }
    QAccessible::Role role() const override {
        return isValid() && view_->controlsOf(row_).at(control_).kind == BubbleHitKind::link ? QAccessible::Link
                                                                                              : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.focused = view_->hasFocus() && view_->focusedRow() == row_ && view_->focusedControl() == control_;
        // rect() is in screen coordinates, so the viewport's screen origin is subtracted before
        // the comparison: with the viewport at (300, 200), a control at (310, 250) is tested at
        // (10, 50).
        s.invisible = !view_->viewport()->rect().intersects(rect().translated(-view_->viewport()->mapToGlobal(QPoint())));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: this object has two base classes, and the caller needs the address of
        // the action part, which is not that of the accessible interface.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            view_->activateControl(row_, control_);
        } else if (name == setFocusAction()) {
            // Focus first, row second: taking focus may pick a row of its own in focusInEvent, and
            // announceFocus stays silent while the view has no focus.
            view_->setFocus(Qt::OtherFocusReason);
            view_->setFocusedRow(row_, control_);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")} : QStringList();
    }

private:
    QPointer<ChatTimelineView> view_;
    int row_;
    int control_;
};

// One painted row for screen readers: a list item named with the row's text, holding the row's
// controls; its actions open the row's actions (as a long press does) and focus it.
class TimelineRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TimelineRowAccessible(ChatTimelineView* view, int row) : view_(view), row_(row) {}
    bool isValid() const override { return view_ && row_ >= 0 && row_ < view_->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int index) const override {
        if (!isValid() || index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Goes through the view's id table, so the same number gives the same object until
        // dropAccessibleRows runs; indexOfChild relies on that when it compares pointers.
        return QAccessible::accessibleInterface(view_->accessibleControlId(row_, index));
    }
    int childCount() const override { return isValid() ? static_cast<int>(view_->controlsOf(row_).size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y are screen coordinates, as are the controls' rectangles; where two overlap, the
        // lower index wins.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) {
                return c;
            }
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return QString();
        }
        switch (t) {
        case QAccessible::Name: return view_->accessibleTextOf(row_);
        case QAccessible::Description: return view_->accessibleDescriptionOf(row_);
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return QRect();
        }
        const QRect r = view_->rowRect(row_);
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !isValid() || !view_->viewport()->rect().intersects(view_->rowRect(row_));
        // Rows without a bubble cannot take focus. A bubble's row counts as focused while
        // focusedControl() is below 0, which stands for the row itself and not for a control in
        // it.
        if (isValid() && view_->bubbleAt(row_)) {
            s.focusable = true;
            s.focused = view_->hasFocus() && view_->focusedRow() == row_ && view_->focusedControl() < 0;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override {
        if (!isValid() || !view_->bubbleAt(row_)) {
            return {};
        }
        return {showMenuAction(), setFocusAction()};
    }
    QString localizedActionDescription(const QString& name) const override {
        return name == showMenuAction() ? QStringLiteral("Aktionen der Nachricht öffnen")
                                        : QAccessibleActionInterface::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (!isValid() || !view_->bubbleAt(row_)) {
            return;
        }
        if (name == showMenuAction()) {
            view_->openActionsOf(row_);
        } else if (name == setFocusAction()) {
            view_->setFocus(Qt::OtherFocusReason);
            view_->setFocusedRow(row_);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == showMenuAction() ? QStringList{QStringLiteral("Menu"), QStringLiteral("Shift+F10")} : QStringList();
    }
    int row() const { return row_; }

private:
    QPointer<ChatTimelineView> view_;
    int row_;
};

// The timeline as a list whose items are its rows.
class TimelineAccessible : public QAccessibleWidget {
public:
    explicit TimelineAccessible(ChatTimelineView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ChatTimelineView* view() const { return static_cast<ChatTimelineView*>(widget()); }
    // The children are the rows in the list, not widgets, so rows off screen are offered too;
    // child() has their interfaces created on demand.
    int childCount() const override { return view()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= view()->rowCount()) {
            return nullptr;
        }
        return QAccessible::accessibleInterface(view()->accessibleRowId(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The number is read back from the row object; an interface of another type gives -1.
        auto* row = dynamic_cast<const TimelineRowAccessible*>(child);
        return row ? row->row() : -1;
    }
};

// QAccessible calls the factory with a class name, and a null result leaves the object to the
// other factories. The key is the name with its namespace, so renaming or moving the class needs a
// change here.
QAccessibleInterface* timelineAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("brenvoly::ChatTimelineView")) {
        if (auto* view = qobject_cast<ChatTimelineView*>(object)) {
            return new TimelineAccessible(view);
        }
    }
    return nullptr;
}

}  // namespace

QString ChatTimelineView::voiceNotSavedNotice() {
    return QStringLiteral("Sprachnachricht konnte nicht gespeichert werden.");
}

QString ChatTimelineView::mediaNotAvailableNotice() {
    return QStringLiteral("Diese Datei ist nicht verfügbar.");
}

QString ChatTimelineView::voiceNotPlayedNotice() {
    return QStringLiteral("Sprachnachricht kann nicht abgespielt werden.");
}

void ChatTimelineView::setVoicePlayer(VoicePlayer* player) {
    if (voicePlayer_ == player) return;
    // The old player's failed signal is cut off before the switch, so a late failure from it
    // cannot stop a message the new player is playing. The same player again is ignored above,
    // which avoids a second connection that would show the notice twice.
    if (voicePlayer_) disconnect(voicePlayer_, &VoicePlayer::failed, this, nullptr);
    voicePlayer_ = player;
    if (player) connect(player, &VoicePlayer::failed, this, &ChatTimelineView::onVoiceFailed);
}

void ChatTimelineView::onVoiceFailed(const QString& messageId) {
    // A failure of the current message stops the progress and resets its button; a failure
    // reported for another message leaves the current one alone. The notice below appears in both
    // cases.
    if (messageId == playingId_) {
        voiceProgress_.stop();
        if (states_.contains(playingId_)) {
            states_[playingId_].voicePlaying = false;
            states_[playingId_].voiceProgress = 0;
        }
        playingId_.clear();
        viewport()->update();
    }
    showNotice(voiceNotPlayedNotice());
}

void ChatTimelineView::showNotice(const QString& text) {
    // The owner may show notices in its own way; without a callback they appear as a snackbar on
    // this view.
    if (callbacks_.onNotice) {
        callbacks_.onNotice(text);
    } else {
        ui::Snackbar::show(this, text, ui::Snackbar::kShort, ui::colors::red);
    }
}

QAccessible::Id ChatTimelineView::accessibleRowId(int row) {
    auto it = accessibleRows_.constFind(row);
    if (it != accessibleRows_.cend()) {
        return *it;
    }
    // QAccessible takes ownership on registration. The view keeps just the id, and
    // dropAccessibleRows has the object deleted through it.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(new TimelineRowAccessible(this, row));
    accessibleRows_.insert(row, id);
    return id;
}

QAccessible::Id ChatTimelineView::accessibleControlId(int row, int control) {
    const QPair<int, int> key(row, control);
    auto it = accessibleControls_.constFind(key);
    if (it != accessibleControls_.cend()) {
        return *it;
    }
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(new TimelineControlAccessible(this, row, control));
    accessibleControls_.insert(key, id);
    return id;
}

// The registered objects know their row by number alone, so they are thrown away when setEntries
// changes the rows and when the view is destroyed. Ids handed out earlier are dead afterwards;
// accessibleRowId and accessibleControlId register new objects on the next request.
void ChatTimelineView::dropAccessibleRows() {
    for (QAccessible::Id id : std::as_const(accessibleControls_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    accessibleControls_.clear();
    for (QAccessible::Id id : std::as_const(accessibleRows_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    accessibleRows_.clear();
}

ChatTimelineView::ChatTimelineView(BubbleEnvironment env, QWidget* parent)
    : QAbstractScrollArea(parent), env_(std::move(env)) {
    // A function-local static is initialised once however many views exist, so the factory is
    // installed when the first view is built and not again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(timelineAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QStringLiteral("Nachrichtenverlauf"));
    if (!env_.findMessage) {
        // The quoted message of a reply is looked up among the rows shown.
        env_.findMessage = [this](const QString& id) -> std::optional<Message> {
            // rowOfMessage finds rows of messages and no others, which is what allows the cast to
            // MessageEntry below.
            const int row = rowOfMessage(id);
            if (row < 0) {
                return std::nullopt;
            }
            return static_cast<const MessageEntry&>(*rows_[static_cast<size_t>(row)].entry).message();
        };
    }
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive just while a button is held, and mouseMoveEvent could not
    // light up the reaction chip under the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    verticalScrollBar()->setSingleStep(40);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &ChatTimelineView::onTick);
    longPress_.setSingleShot(true);
    // The message is looked up again by id, because the list may have changed while the button was
    // held. longPressFired_ tells mouseReleaseEvent to swallow the click that would otherwise
    // follow, and the swipe is ended because the press has become a long press.
    connect(&longPress_, &QTimer::timeout, this, [this] {
        const int row = rowOfMessage(pressId_);
        if (row < 0 || pressMoved_ || swipe_.isDragging()) {
            return;
        }
        longPressFired_ = true;
        swipe_.release();
        openActions(row);
    });
    swipe_.onThresholdTick = [] {};  // no haptic engine on the desktop
    connect(&swipe_, &SwipeTracker::offsetChanged, this, [this](double offset) {
        if (selectingText_) {
            return;  // the drag selects text; the row stays in place
        }
        if (auto* state = states_.contains(swipeId_) ? &states_[swipeId_] : nullptr) {
            state->swipeOffset = offset;
            state->swipeProgress = swipe_.progress();
        }
        viewport()->update();
    });
    // Row tints change over 300 ms.
    tintAnimation_.setStartValue(0.0);
    tintAnimation_.setEndValue(1.0);
    tintAnimation_.setDuration(300);
    // Each move runs linearly from its first to its second value: from 0.14 to 0.22, t = 0.5 gives
    // 0.18. One animation drives the whole set, so the rows change in step.
    connect(&tintAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        for (auto it = tintMoves_.cbegin(); it != tintMoves_.cend(); ++it) {
            stateFor(it.key()).tint = it->first + (it->second - it->first) * t;
        }
        viewport()->update();
    });
    connect(&tintAnimation_, &QVariantAnimation::finished, this, [this] {
        for (auto it = tintMoves_.cbegin(); it != tintMoves_.cend(); ++it) {
            // -1 means that no fade is running for the message; changeTints then starts its next
            // one from restingTint.
            stateFor(it.key()).tint = -1;
        }
        tintMoves_.clear();
        viewport()->update();
    });
    voiceProgress_.setStartValue(0.0);
    voiceProgress_.setEndValue(1.0);
    // The value is the played share, from 0 to 1. toggleVoice sets start value and duration before
    // a run, so a resumed message goes on where it stopped.
    connect(&voiceProgress_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (states_.contains(playingId_)) {
            states_[playingId_].voiceProgress = v.toDouble();
            viewport()->update();
        }
    });
    // Comes when the end is reached, not on a pause or on a stop half-way. The message goes back
    // to its start, and with playingId_ cleared the next press begins it anew.
    connect(&voiceProgress_, &QVariantAnimation::finished, this, [this] {
        if (states_.contains(playingId_)) {
            states_[playingId_].voicePlaying = false;
            states_[playingId_].voiceProgress = 0;
        }
        playingId_.clear();
        viewport()->update();
    });
    if (env_.loader) {
        // A picture arrived: the rows on screen are laid out again (their height may change).
        connect(env_.loader, &MediaLoader::finished, viewport(), qOverload<>(&QWidget::update));
    }
}

ChatTimelineView::~ChatTimelineView() {
    // Done while the view is still whole: the registered interfaces point back to it and would
    // otherwise stay in QAccessible's registry.
    dropAccessibleRows();
}

// ---- settings -----------------------------------------------------------------------------------

void ChatTimelineView::setCurrentUserJid(const QString& jid) {
    currentUserJid_ = jid;
    // optionsFor works out from this address which messages are the user's own, so bubbles built
    // before the change no longer hold.
    dropLayouts();
}

void ChatTimelineView::setPeerName(const QString& name) {
    peerName_ = name;
    // The name reaches a bubble through optionsFor when it is built, so clearing the cache is
    // enough: the next paint builds new ones. Row heights are kept, and measureRow corrects them
    // should they differ.
    bubbles_.clear();
    viewport()->update();
}

void ChatTimelineView::setRecall(bool enabled, int windowSeconds) {
    recallEnabled_ = enabled;
    recallWindowSeconds_ = windowSeconds;
    dropLayouts();
}

// Selection wins over the highlight: a row that is both gets 0.22, one that is just highlighted
// 0.14, and other rows 0.
double ChatTimelineView::restingTint(const QString& id) const {
    if (selection_.contains(id)) {
        return 0.22;
    }
    return !highlighted_.isEmpty() && highlighted_ == id ? 0.14 : 0.0;
}

// Runs a change of selection_ or highlighted_ and fades the given rows to their new tint. The old
// values must be read before change() is called, because restingTint looks at the very fields it
// alters. A given row caught in mid-fade starts from the tint it shows now, so it does not jump.
void ChatTimelineView::changeTints(const std::function<void()>& change, const QSet<QString>& ids) {
    QHash<QString, double> from;
    for (const QString& id : ids) {
        const auto it = states_.constFind(id);
        from.insert(id, it != states_.cend() && it->tint >= 0 ? it->tint : restingTint(id));
    }
    change();
    tintAnimation_.stop();
    tintMoves_.clear();
    for (const QString& id : ids) {
        const double to = restingTint(id);
        // A row whose tint ends where it began gets no move: a selected row stays at 0.22 when it
        // also loses the highlight.
        if (from.value(id) != to) {
            tintMoves_.insert(id, {from.value(id), to});
            stateFor(id).tint = from.value(id);
        }
    }
    bubbles_.clear();  // options change, geometry does not
    if (!tintMoves_.isEmpty()) {
        tintAnimation_.start();
    }
    viewport()->update();
}

void ChatTimelineView::setSelection(const MessageSelection& selection) {
    if (selection.isSameObject(selection_)) {
        return;
    }
    // Collects the messages that are in one of the two selections but not in both: from {a, b} to
    // {b, c} these are a and c, while b keeps its tint.
    QSet<QString> changed;
    for (const QString& id : selection_.ids()) {
        if (!selection.contains(id)) {
            changed.insert(id);
        }
    }
    for (const QString& id : selection.ids()) {
        if (!selection_.contains(id)) {
            changed.insert(id);
        }
    }
    changeTints([&] { selection_ = selection; }, changed);
    if (selection_.isActive()) {
        clearTextSelection();  // in selection mode a tap toggles the message instead
    }
}

void ChatTimelineView::setHighlightedMessage(const QString& id) {
    QSet<QString> changed;
    if (!highlighted_.isEmpty()) {
        changed.insert(highlighted_);
    }
    if (!id.isEmpty()) {
        changed.insert(id);
    }
    changeTints([&] { highlighted_ = id; }, changed);
}

// For changes that can alter row heights. They fall back to estimates, which needs no bubble and
// so stays cheap in a long chat; exact heights return row by row through measureRow. measured_ has
// to be zeroed together with the exact flags, since it counts them.
void ChatTimelineView::dropLayouts() {
    bubbles_.clear();
    for (Row& row : rows_) {
        row.exact = false;
        row.height = estimateHeight(*row.entry);
    }
    measured_ = 0;
    topsDirty_ = true;
    updateScrollRange();
    viewport()->update();
}

// ---- rows -----------------------------------------------------------------------------------------

bool ChatTimelineView::sameRow(const ChatEntry& a, const ChatEntry& b) {
    if (&a == &b) {
        return true;
    }
    if (a.kind() != b.kind()) {
        return false;
    }
    if (a.kind() == ChatEntry::Kind::message) {
        const auto& ma = static_cast<const MessageEntry&>(a);
        const auto& mb = static_cast<const MessageEntry&>(b);
        // The grouping flags count as content: a new neighbour can turn the last bubble of a group
        // into a middle one, which changes its height although the message is the same.
        return ma.message().isSameRecord(mb.message()) && ma.first() == mb.first() && ma.last() == mb.last();
    }
    return a.equals(b);
}

// Compares old and new rows from both ends and replaces the differing middle, so appending a
// message or loading older ones leaves the other rows laid out. Afterwards the view goes to the
// end if it was there before, or else puts the first visible row back in its place. What is needed
// of the old rows, such as that anchor, is read before rows_ changes.
void ChatTimelineView::setEntries(const ChatEntryList& entries) {
    const bool atBottom = rows_.empty() || stickToBottom_ || isAtBottom();
    // Anchor: the first row on screen keeps its place when rows above it change.
    ensureVisibleMeasured();
    const qint64 scrollY = verticalScrollBar()->value();
    const int anchorRow = rows_.empty() ? -1 : firstRowAt(scrollY);
    // How far the view is scrolled past the top of the anchor row: a scroll value of 130 and a row
    // that starts at 100 give 30.
    const qint64 anchorOffset = anchorRow >= 0 ? scrollY - topOf(anchorRow) : 0;

    const size_t oldSize = rows_.size();
    const size_t newSize = static_cast<size_t>(entries.size());
    size_t prefix = 0;
    while (prefix < oldSize && prefix < newSize && sameRow(*rows_[prefix].entry, *entries[prefix])) {
        ++prefix;
    }
    size_t suffix = 0;
    // Limited to what the prefix has left over, so no row is counted twice: if the old list holds
    // the same row twice and the new one once, the prefix is 1 and the suffix 0.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           sameRow(*rows_[oldSize - 1 - suffix].entry, *entries[newSize - 1 - suffix])) {
        ++suffix;
    }
    // Rows kept take the new entry objects (equal content); their layouts stay valid.
    for (size_t i = 0; i < prefix; ++i) {
        if (rows_[i].entry.get() != entries[i].get()) {
            // The cache is keyed by the entry's address, so the bubble has to move to its new key
            // before row.entry lets go of the old object; after that, another entry could turn up
            // at the same address.
            if (auto b = bubbles_.take(rows_[i].entry.get())) {
                bubbles_.insert(entries[i].get(), b);
            }
            rows_[i].entry = entries[i];
        }
    }
    for (size_t k = 0; k < suffix; ++k) {
        Row& row = rows_[oldSize - 1 - k];
        const ChatEntryPtr& e = entries[newSize - 1 - k];
        if (row.entry.get() != e.get()) {
            if (auto b = bubbles_.take(row.entry.get())) {
                bubbles_.insert(e.get(), b);
            }
            row.entry = e;
        }
    }
    // The changed middle.
    const size_t oldMid = oldSize - prefix - suffix;
    const size_t newMid = newSize - prefix - suffix;
    for (size_t i = prefix; i < prefix + oldMid; ++i) {
        // Keeps measured_ equal to the number of exact rows. The rows that take their place come
        // in as estimates and are not counted.
        if (rows_[i].exact) {
            --measured_;
        }
        // Has to happen before the erase below, since the address may no longer belong to an entry
        // once the row is gone.
        bubbles_.remove(rows_[i].entry.get());
    }
    std::vector<Row> middle;
    middle.reserve(newMid);
    for (size_t i = prefix; i < prefix + newMid; ++i) {
        middle.push_back(Row{entries[i], estimateHeight(*entries[i]), false});
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                rows_.begin() + static_cast<std::ptrdiff_t>(prefix + oldMid));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(prefix), middle.begin(), middle.end());
    entries_ = entries;
    // Both caches are marked stale before their first use below: rowOfMessage rebuilds the id
    // table, and updateScrollRange the row tops.
    topsDirty_ = true;
    rowByIdDirty_ = true;
    if (oldMid > 0 || newMid > 0) {
        // The interfaces carry row numbers that may no longer fit, so they go before screen
        // readers are told to read the list again.
        dropAccessibleRows();
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Countdowns and reports of messages no longer shown are forgotten.
    if (oldMid > 0 && !countdowns_.isEmpty()) {
        for (auto it = countdowns_.begin(); it != countdowns_.end();) {
            if (rowOfMessage(it.key()) < 0) {
                it = countdowns_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!textSelection_.id.isEmpty() && rowOfMessage(textSelection_.id) < 0) {
        clearTextSelection();
    }
    updateScrollRange();
    if (atBottom) {
        stickToBottom_ = true;
        scrollToBottom();
    } else if (anchorRow >= 0) {
        // Works out the anchor's new number. After the changed middle it shifts by the difference
        // in length: row 10 with 5 rows put in above becomes 15. Inside the middle it falls back
        // to the first changed row, and before the middle it stays as it is.
        int newAnchor = anchorRow;
        if (static_cast<size_t>(anchorRow) >= prefix + oldMid) {
            newAnchor = anchorRow + static_cast<int>(newMid) - static_cast<int>(oldMid);
        } else if (static_cast<size_t>(anchorRow) >= prefix) {
            newAnchor = static_cast<int>(prefix);
        }
        newAnchor = std::clamp(newAnchor, 0, std::max(0, rowCount() - 1));
        if (rowCount() > 0) {
            verticalScrollBar()->setValue(static_cast<int>(topOf(newAnchor) + anchorOffset));
        }
    }
    viewport()->update();
}

// A cheap guess from message type and text length, without building a bubble; it stands in for the
// height until measureRow knows better. Example at width 400: 400 * 0.65 - 22 leaves 238 for the
// text, so 100 characters of 7 pixels need 3 lines; at 17 pixels a line, a row in the middle of a
// group comes to 33 + 51 = 84.
int ChatTimelineView::estimateHeight(const ChatEntry& entry) const {
    // The font is measured once and the result kept, as this function runs for a whole chat at a
    // time.
    if (charWidth_ <= 0) {
        const QFontMetricsF body(AppTheme::baseFont(14));
        charWidth_ = body.averageCharWidth();
        lineSpacing_ = std::ceil(body.lineSpacing());
    }
    if (entry.kind() != ChatEntry::Kind::message) {
        return timelineRowHeight(entry, std::max(layoutWidth_, 200));
    }
    const auto& me = static_cast<const MessageEntry&>(entry);
    const Message& m = me.message();
    const int width = std::max(layoutWidth_, 200);
    const qreal content = std::max<qreal>(120, std::floor(width * 0.65)) - 22;
    int h = (me.first() ? 4 : 1) + (me.last() ? 4 : 1) + 7 + 6 + 4 + 14;
    if (m.replyToId()) {
        h += 50;
    }
    switch (m.type()) {
    case MessageType::image: h += 150; break;
    case MessageType::video:
    case MessageType::file: h += 64; break;
    case MessageType::audio: h += 56; break;
    case MessageType::text: {
        const qreal charW = charWidth_;
        // A bubble shows at most kBubbleTextMaxUnits units in kBubbleTextMaxLines lines.
        const QStringView text = QStringView(m.body()).left(kBubbleTextMaxUnits);
        const qsizetype length = std::min(m.body().size(), kBubbleTextMaxUnits);
        // Line breaks are added to the wrapped lines, so a short text with 3 breaks counts as 4
        // lines. An empty text still counts as 1.
        const int lines = std::min(kBubbleTextMaxLines, std::max(1, static_cast<int>(std::ceil(length * charW / content)) +
                                                                        static_cast<int>(text.count(QLatin1Char('\n')))));
        h += lines * static_cast<int>(lineSpacing_);
        if (m.isVapor()) {
            h += 22;
        }
        break;
    }
    }
    if (!m.reactions().isEmpty()) {
        h += 20;
    }
    return h;
}

void ChatTimelineView::rebuildTops() {
    if (!topsDirty_) {
        return;
    }
    // Holds one entry more than there are rows: heights 40 and 60 give 0, 40 and 100, and the last
    // one is the height of the content.
    tops_.resize(rows_.size() + 1);
    qint64 y = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        tops_[i] = y;
        y += rows_[i].height;
    }
    tops_[rows_.size()] = y;
    topsDirty_ = false;
}

qint64 ChatTimelineView::contentHeight() const {
    // Rebuilding the cached tops does not change what the view shows, hence the cast in a const
    // method.
    const_cast<ChatTimelineView*>(this)->rebuildTops();
    return tops_.empty() ? 0 : tops_.back();
}

qint64 ChatTimelineView::bottomShift() const {
    // Above 0 while the content is shorter than the viewport: 200 in 600 gives 400. paintEvent,
    // rowRect and rowAt have to apply the same shift, or clicks would miss the rows as painted.
    return std::max<qint64>(0, viewport()->height() - contentHeight());
}

void ChatTimelineView::updateScrollRange() {
    rebuildTops();
    const qint64 max = std::max<qint64>(0, contentHeight() - viewport()->height());
    verticalScrollBar()->setPageStep(viewport()->height());
    // A smaller range can make the scroll bar clamp its value and so call scrollContentsBy, which
    // rewrites stickToBottom_. Callers that need the flag as it was read it beforehand.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(max, INT_MAX)));
}

int ChatTimelineView::firstRowAt(qint64 y) const {
    const_cast<ChatTimelineView*>(this)->rebuildTops();
    if (rows_.empty()) {
        return -1;
    }
    // Finds the last row that starts at or above y. With tops 0, 40 and 100, y 39 gives row 0 and
    // y 40 gives row 1. The closing entry is left out of the search, so a y past the end gives the
    // last row.
    auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    const int row = static_cast<int>(it - tops_.begin()) - 1;
    return std::clamp(row, 0, rowCount() - 1);
}

int ChatTimelineView::rowOfMessage(const QString& id) const {
    // The table is built on the first question after a change and then reused. Rows that are not
    // messages are left out, so a result of 0 or more may be cast to MessageEntry; should an id
    // occur twice, the later row wins. -1 means that the message is not in the list.
    if (rowByIdDirty_) {
        auto* self = const_cast<ChatTimelineView*>(this);
        self->rowById_.clear();
        self->rowById_.reserve(static_cast<qsizetype>(rows_.size()));
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].entry->kind() == ChatEntry::Kind::message) {
                self->rowById_.insert(static_cast<const MessageEntry&>(*rows_[i].entry).message().id(),
                                      static_cast<int>(i));
            }
        }
        self->rowByIdDirty_ = false;
    }
    return rowById_.value(id, -1);
}

BubbleOptions ChatTimelineView::optionsFor(const MessageEntry& entry) const {
    const Message& m = entry.message();
    BubbleOptions o;
    o.currentUserJid = currentUserJid_;
    // Until a user is set, no message counts as own. Both addresses go through normalizeJid, so
    // they are compared in the same form.
    o.isOwn = !currentUserJid_.isEmpty() && normalizeJid(m.fromJid()) == normalizeJid(currentUserJid_);
    o.senderName = peerName_;
    o.firstInGroup = entry.first();
    o.lastInGroup = entry.last();
    o.recallEnabled = recallEnabled_;
    o.recallWindowSeconds = recallWindowSeconds_;
    o.selectionMode = selection_.isActive();
    o.selected = selection_.contains(m.id());
    o.highlighted = !highlighted_.isEmpty() && highlighted_ == m.id();
    return o;
}

// Creates a default state on first use. The reference points into a QHash and may go stale when a
// state for another id is created, so it is meant for use at once and not for keeping.
BubbleViewState& ChatTimelineView::stateFor(const QString& id) {
    return states_[id];
}

// For readers that must not create a state: null while the message has none.
const BubbleViewState* ChatTimelineView::viewStateOf(const QString& messageId) const {
    auto it = states_.constFind(messageId);
    return it == states_.cend() ? nullptr : &*it;
}

// Called when a bubble is built, so a timed message begins to run down when it is first laid out.
// Its entry in countdowns_ prevents a restart when the bubble is dropped from the cache and built
// again. The after-read timer of -1 gets no countdown here; paintEvent deals with it.
void ChatTimelineView::startCountdownIfNeeded(const Message& m) {
    if (!m.isVapor() || countdowns_.contains(m.id())) {
        return;
    }
    BubbleViewState& state = stateFor(m.id());
    if (metadataFlag(m, "vaporExpired")) {
        countdowns_.insert(m.id(), Countdown{0, true});
        state.expired = true;
        return;
    }
    const auto seconds = m.vaporTimerSeconds();
    if (!seconds || *seconds <= 0) {
        return;
    }
    countdowns_.insert(m.id(), Countdown{*seconds, false});
    state.remaining = formatCountdown(*seconds);
    if (!ticker_.isActive()) {
        ticker_.start();
    }
}

// Gives the row's bubble from the cache or builds it, laid out for the current width, time and
// state; null for a row that is not a message. The row must be in range and layoutWidth_ up to
// date, which bubbleAt sees to. The pointer belongs to bubbles_ and dies with its cache entry, so
// it must not be kept across setEntries or a change of selection.
MessageBubble* ChatTimelineView::bubbleFor(int row) {
    const ChatEntry* entry = rows_[static_cast<size_t>(row)].entry.get();
    if (entry->kind() != ChatEntry::Kind::message) {
        return nullptr;
    }
    const auto& me = static_cast<const MessageEntry&>(*entry);
    auto it = bubbles_.find(entry);
    if (it == bubbles_.end()) {
        // Comes before the layout below, so that the remaining time is already in the state when
        // needsLayout and layout read it.
        startCountdownIfNeeded(me.message());
        it = bubbles_.insert(entry, std::make_shared<MessageBubble>(me.message(), optionsFor(me), env_));
    }
    MessageBubble* bubble = it->get();
    const BubbleViewState& state = stateFor(me.message().id());
    if (bubble->needsLayout(layoutWidth_, now(), state)) {
        bubble->layout(layoutWidth_, now(), state);
    }
    return bubble;
}

// Replaces the estimate with the real height and returns it. If the two differ, tops_ is merely
// marked stale, so topOf gives old positions until rebuildTops has run.
int ChatTimelineView::measureRow(int row) {
    Row& r = rows_[static_cast<size_t>(row)];
    int h = r.height;
    if (MessageBubble* bubble = bubbleFor(row)) {
        h = bubble->height();
    } else {
        h = timelineRowHeight(*r.entry, layoutWidth_);
    }
    if (!r.exact) {
        r.exact = true;
        ++measured_;
    }
    if (h != r.height) {
        r.height = h;
        topsDirty_ = true;
    }
    return h;
}

// Measures what is on screen and keeps the picture still while heights change. Exact heights can
// bring further rows into view, so it repeats until a pass changes nothing, at most 4 times; what
// is left then waits for the next call. It may move the scroll bar, so positions worked out before
// the call are stale after it.
void ChatTimelineView::ensureVisibleMeasured() {
    if (rows_.empty()) {
        return;
    }
    layoutWidth_ = viewport()->width();
    for (int pass = 0; pass < 4; ++pass) {
        rebuildTops();
        // Copied because updateScrollRange and setValue below can run scrollContentsBy, which
        // rewrites stickToBottom_.
        const bool bottom = stickToBottom_;
        const qint64 y0 = verticalScrollBar()->value();
        const int first = firstRowAt(y0);
        const qint64 anchorOffset = y0 - topOf(first);
        bool changed = false;
        // Rows on screen, plus one screen below when stuck to the end (they decide the end).
        const qint64 yEnd = y0 + viewport()->height();
        for (int row = first; row < rowCount() && topOf(row) < yEnd; ++row) {
            const int before = rows_[static_cast<size_t>(row)].height;
            measureRow(row);
            changed = changed || before != rows_[static_cast<size_t>(row)].height;
            // The loop condition reads the top of the next row, which has moved if this one
            // changed its height. Without a change rebuildTops returns at once.
            rebuildTops();
        }
        if (bottom) {
            // Measure upwards from the end until a screen is filled.
            qint64 filled = 0;
            // Ends as soon as the measured rows fill the viewport: with rows of 250 in a viewport
            // of 600 it stops after 3, at 750.
            for (int row = rowCount() - 1; row >= 0 && filled < viewport()->height(); --row) {
                const int before = rows_[static_cast<size_t>(row)].height;
                filled += measureRow(row);
                changed = changed || before != rows_[static_cast<size_t>(row)].height;
            }
        }
        if (!changed) {
            break;
        }
        updateScrollRange();
        if (bottom) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        } else {
            // Puts the first visible row back at the same pixel. The rows above it were not
            // measured in this branch, so its top has not moved.
            verticalScrollBar()->setValue(static_cast<int>(topOf(first) + anchorOffset));
        }
    }
    updateScrollRange();
}

void ChatTimelineView::scrollToBottom() {
    // The flag is set first so that ensureVisibleMeasured measures from the end. The bar is set
    // again after that call, which leaves it where it is when no height has changed.
    stickToBottom_ = true;
    ensureVisibleMeasured();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

bool ChatTimelineView::isAtBottom() const {
    // Up to 2 pixels short still counts as the end. When the content fits into the viewport the
    // maximum is 0, so the view is at the bottom then too.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2;
}

bool ChatTimelineView::scrollToMessage(const QString& id) {
    const int row = rowOfMessage(id);
    if (row < 0) {
        return false;
    }
    // Sticking to the end has to stop first, or ensureVisibleMeasured would pull the view back to
    // the last row.
    stickToBottom_ = false;
    layoutWidth_ = viewport()->width();
    measureRow(row);
    updateScrollRange();
    // Aims at the middle of the viewport: a row of height 60 with its top at 1000, in a viewport
    // of 600, gives 1000 - 270 = 730. Near the start of the chat the value is held at 0.
    const qint64 target = topOf(row) - (viewport()->height() - rows_[static_cast<size_t>(row)].height) / 2;
    verticalScrollBar()->setValue(static_cast<int>(std::max<qint64>(0, target)));
    ensureVisibleMeasured();
    stickToBottom_ = isAtBottom();
    viewport()->update();
    return true;
}

// The rectangle is in viewport coordinates and may lie off screen; a number out of range gives an
// empty one. The row is measured first, because its height could still be an estimate, and the
// scroll bar is read last, because measuring the visible rows can move it.
QRect ChatTimelineView::rowRect(int row) {
    if (row < 0 || row >= rowCount()) {
        return QRect();
    }
    ensureVisibleMeasured();
    layoutWidth_ = viewport()->width();
    measureRow(row);
    rebuildTops();
    return QRect(0, static_cast<int>(topOf(row) - verticalScrollBar()->value() + bottomShift()), viewport()->width(),
                 rows_[static_cast<size_t>(row)].height);
}

int ChatTimelineView::rowAt(const QPoint& pos) {
    if (rows_.empty()) {
        return -1;
    }
    // Takes the shift of short content off again: with a shift of 400, a point at y 350 falls at
    // -50, above the first row, and gives -1.
    const qint64 y = verticalScrollBar()->value() + pos.y() - bottomShift();
    if (y < 0 || y >= contentHeight()) {
        return -1;
    }
    return firstRowAt(y);
}

// The range-checked way to bubbleFor, which also brings the width up to date. Null means that the
// row does not exist or is not a message.
const MessageBubble* ChatTimelineView::bubbleAt(int row) {
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    layoutWidth_ = viewport()->width();
    return bubbleFor(row);
}

QString ChatTimelineView::accessibleTextOf(int row) {
    if (row < 0 || row >= rowCount()) {
        return QString();
    }
    if (const MessageBubble* b = bubbleAt(row)) {
        return b->accessibleText();
    }
    return timelineRowText(*rows_[static_cast<size_t>(row)].entry);
}

QString ChatTimelineView::accessibleDescriptionOf(int row) {
    const MessageBubble* b = row >= 0 && row < rowCount() ? bubbleAt(row) : nullptr;
    if (!b) {
        return QString();
    }
    // Asks without creating a state; a message that has none yet is described with the default
    // one.
    const BubbleViewState* state = viewStateOf(b->message().id());
    return b->accessibleDescription(state ? *state : BubbleViewState{});
}

// ---- ticker ---------------------------------------------------------------------------------------

void ChatTimelineView::onTick() {
    // Collected here and reported after the loop, because a callback may lead to setEntries, which
    // erases from countdowns_ while this would still be walking through it.
    QList<QString> expiredNow;
    for (auto it = countdowns_.begin(); it != countdowns_.end(); ++it) {
        Countdown& c = it.value();
        if (c.expired) {
            continue;
        }
        c.remaining -= 1;
        BubbleViewState& state = stateFor(it.key());
        if (c.remaining <= 0) {
            c.expired = true;
            state.expired = true;
            state.remaining.clear();
            expiredNow.append(it.key());
        } else {
            state.remaining = formatCountdown(c.remaining);
        }
    }
    bool running = std::any_of(countdowns_.cbegin(), countdowns_.cend(), [](const Countdown& c) { return !c.expired; });
    // Recall links on screen.
    if (recallEnabled_) {
        const QDateTime t = now();
        for (auto it = bubbles_.cbegin(); it != bubbles_.cend(); ++it) {
            const MessageBubble& b = **it;
            // One second more than the window, so that a tick still repaints after the time is
            // over: with a window of 120 seconds the ticker runs on through second 121.
            if (b.options().isOwn && b.message().timestamp().secsTo(t) <= recallWindowSeconds_ + 1) {
                running = true;
            }
        }
    }
    if (!running) {
        // startCountdownIfNeeded or paintEvent starts it again when there is something to run
        // down.
        ticker_.stop();
    }
    viewport()->update();
    for (const QString& id : expiredNow) {
        // Looked up anew for each id, since the callback for the one before may have changed the
        // rows.
        const int row = rowOfMessage(id);
        if (row >= 0 && callbacks_.onVaporExpired) {
            callbacks_.onVaporExpired(static_cast<const MessageEntry&>(*rows_[static_cast<size_t>(row)].entry).message());
        }
    }
}

// ---- painting -------------------------------------------------------------------------------------

void ChatTimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Read before updateScrollRange, whose new range can scroll the view and so rewrite
    // stickToBottom_.
    const bool bottom = stickToBottom_ || isAtBottom();
    if (viewport()->width() != layoutWidth_) {
        layoutWidth_ = viewport()->width();
        for (Row& row : rows_) {
            row.exact = false;
            // At a new width the measured heights no longer hold. The cached bubbles may stay,
            // since bubbleFor asks needsLayout with the new width and lays them out again.
            row.height = estimateHeight(*row.entry);
        }
        measured_ = 0;
        topsDirty_ = true;
    }
    updateScrollRange();
    if (bottom) {
        scrollToBottom();
    }
}

void ChatTimelineView::scrollContentsBy(int, int) {
    // Runs for moves by the user and by code alike: scrolling up lets go of the end, and coming
    // back to within 2 pixels of it takes hold again.
    stickToBottom_ = isAtBottom();
    viewport()->update();
}

// Bounds the cache at the price of rebuilding a bubble when its row comes back. From 400 bubbles
// on, it keeps those of the visible rows and of 20 rows to either side: with rows 100 to 110 on
// screen, 80 to 130 stay. Heights live in rows_, so nothing moves. paintEvent calls it last, when
// it no longer uses a bubble pointer.
void ChatTimelineView::pruneBubbles(int first, int last) {
    if (bubbles_.size() < 400) {
        return;
    }
    QSet<const ChatEntry*> keep;
    for (int row = std::max(0, first - 20); row <= std::min(rowCount() - 1, last + 20); ++row) {
        keep.insert(rows_[static_cast<size_t>(row)].entry.get());
    }
    for (auto it = bubbles_.begin(); it != bubbles_.end();) {
        it = keep.contains(it.key()) ? std::next(it) : bubbles_.erase(it);
    }
}

void ChatTimelineView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), AppTheme::current().pageBackground());
    if (rows_.empty()) {
        return;
    }
    // May move the scroll bar, so the bar is read after it.
    ensureVisibleMeasured();
    const qint64 y0 = verticalScrollBar()->value();
    const qint64 yEnd = y0 + viewport()->height();
    const int first = firstRowAt(y0);
    int last = first;
    // Content shorter than the view stands at the bottom, as chats do.
    const qint64 shift = bottomShift();
    bool recallShown = false;
    for (int row = first; row < rowCount() && topOf(row) < yEnd; ++row) {
        last = row;
        const QRect rect(0, static_cast<int>(topOf(row) - y0 + shift), viewport()->width(),
                         rows_[static_cast<size_t>(row)].height);
        if (MessageBubble* bubble = bubbleFor(row)) {
            const Message& m = bubble->message();
            bubble->paint(p, rect.topLeft(), stateFor(m.id()));
            recallShown = recallShown || bubble->showsRecallLink() || bubble->withinRecallWindow(now());
            // After-read vapor messages are reported once, after their first frame.
            if (m.isVapor() && m.vaporTimerSeconds() == -1 && !metadataFlag(m, "vaporRead") &&
                !readReported_.contains(m.id())) {
                // Marked at once, so a repaint before the timer fires does not queue a second
                // report. The callback runs from the event loop because it may change the rows,
                // which must not happen in the middle of painting; for the same reason the row is
                // looked up again by id.
                readReported_.insert(m.id());
                QTimer::singleShot(0, this, [this, id = m.id()] {
                    const int r = rowOfMessage(id);
                    if (r >= 0 && callbacks_.onVaporRead) {
                        callbacks_.onVaporRead(static_cast<const MessageEntry&>(*rows_[static_cast<size_t>(r)].entry).message());
                    }
                });
            }
        } else {
            paintOtherRow(p, *rows_[static_cast<size_t>(row)].entry, rect);
        }
    }
    // Whether a message can be recalled depends on the clock, and no event announces the end of
    // the window, so the ticker has to repaint in the meantime.
    if (recallShown && !ticker_.isActive()) {
        ticker_.start();
    }
    // The focus mark: round the focused control, or the focused row's bubble.
    const int focused = focusedRow();
    if (hasFocus() && focused >= first && focused <= last) {
        if (const MessageBubble* bubble = bubbleFor(focused)) {
            QRectF mark = bubble->bubbleRect();
            if (focusControl_ >= 0) {
                // A control number left over from a longer list matches nothing here, and the mark
                // then stays round the bubble.
                const QList<RowControl> controls = controlsOf(focused);
                if (focusControl_ < controls.size()) {
                    mark = controls.at(focusControl_).rect;
                }
            }
            const QRect rect(0, static_cast<int>(topOf(focused) - y0 + shift), viewport()->width(),
                             rows_[static_cast<size_t>(focused)].height);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor::fromRgba(colors::orange), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(mark.translated(rect.topLeft()).adjusted(-3, -3, 3, 3), 8, 8);
        }
    }
    pruneBubbles(first, last);
}

void ChatTimelineView::paintOtherRow(QPainter& p, const ChatEntry& entry, const QRect& rect) const {
    paintTimelineRow(p, entry, rect);
}

// ---- pointer ----------------------------------------------------------------------------------

void ChatTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = rowAt(event->position().toPoint());
    // Reset before the early returns, so a press beside the bubbles does not leave the message of
    // an earlier press for mouseReleaseEvent to click.
    pressId_.clear();
    pressMoved_ = false;
    longPressFired_ = false;
    selectingText_ = false;
    pressPos_ = event->position().toPoint();
    // A click anywhere ends the text selection; a drag on a bubble's text starts a new one.
    clearTextSelection();
    if (row < 0) {
        return;
    }
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return;
    }
    pressId_ = bubble->message().id();
    // The pressed row becomes the keyboard's row, so keys (the context-menu key, arrows) go on
    // from the message the user pointed at. It is not scrolled: it is under the pointer.
    if (focusId_ != pressId_) {
        focusId_ = pressId_;
        focusControl_ = -1;
        announceFocus();
        viewport()->update();
    }
    const QRect rect = rowRect(row);
    // Hit tests and text positions in a bubble count from the top left of its row, not of the
    // viewport.
    const QPointF rowPos = event->position() - rect.topLeft();
    // A press on the free part of the row, beside the bubble, does not start the long press.
    if (bubble->hitTest(rowPos).kind != BubbleHitKind::row) {
        longPress_.start(longPressMs_);
    }
    // A drag that starts on the text selects text while the pointer stays over the text (in any
    // direction). A finger leaving the text to the right in a mostly horizontal drag turns it into
    // the swipe to reply; a finger drag that starts anywhere else on the row swipes at once.
    if (bubble->textContains(rowPos)) {
        selectingText_ = true;
        const int cursor = bubble->textCursorAt(rowPos);
        // Anchor and cursor start out equal, which is an empty selection. mouseMoveEvent moves the
        // cursor once the pointer has gone far enough, and the bubble's state is left alone until
        // then.
        textSelection_ = TextSelection{pressId_, cursor, cursor};
    }
    // Only a finger or a stylus swipes to reply (a touch arrives here as a mouse event made from
    // it, carrying the touch screen as its device); a mouse drag never moves the bubble.
    if (bubble->content().swipeEnabled && !swipe_.isFollowing() && SwipeTracker::isFinger(event->pointingDevice())) {
        swipeId_ = pressId_;
        swipe_.setEnabled(true);
        swipe_.press(event->position());
    }
}

void ChatTimelineView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        // Hover over reaction chips.
        QString hover;
        int chip = -1;
        const int row = rowAt(event->position().toPoint());
        if (const MessageBubble* b = row >= 0 ? bubbleAt(row) : nullptr) {
            const BubbleHit hit = b->hitTest(event->position() - rowRect(row).topLeft());
            if (hit.kind == BubbleHitKind::reaction) {
                hover = b->message().id();
                chip = hit.index;
            }
        }
        // Repaints when the chip under the pointer changes, not on each move. The old message is
        // reset first, which matters when the pointer goes straight from a chip of one bubble to a
        // chip of another.
        if (hover != hoverId_ || (!hover.isEmpty() && states_[hover].hoveredChip != chip)) {
            if (!hoverId_.isEmpty() && states_.contains(hoverId_)) {
                states_[hoverId_].hoveredChip = -1;
            }
            hoverId_ = hover;
            if (!hover.isEmpty()) {
                states_[hover].hoveredChip = chip;
            }
            viewport()->update();
        }
        return;
    }
    // Adds up both axes: a move by (5, 3) makes 8 and is still a click, (5, 4) makes 9 and is a
    // drag. pressMoved_ stays set until the next press, so coming back to the starting point does
    // not click.
    if ((event->position().toPoint() - pressPos_).manhattanLength() > 8) {
        pressMoved_ = true;
        longPress_.stop();
    }
    if (swipe_.isFollowing()) {
        swipe_.move(event->position());
    }
    if (selectingText_ && pressMoved_) {
        const int row = rowOfMessage(textSelection_.id);
        const MessageBubble* bubble = row >= 0 ? bubbleAt(row) : nullptr;
        if (!bubble || !bubble->isTextSelectable()) {
            return;
        }
        const QPointF rowPos = event->position() - rowRect(row).topLeft();
        if (swipe_.isDragging() && swipeId_ == textSelection_.id && rowPos.x() > bubble->textRect().right() + 8) {
            // Well past the end of the text: the drag is a swipe from here on.
            clearTextSelection();
            // The offsetChanged handler ignored the swipe while text was being selected, so the
            // offset reached by now is copied over. clearTextSelection has reset selectingText_,
            // and later offsets arrive through the signal again.
            BubbleViewState& state = stateFor(swipeId_);
            state.swipeOffset = swipe_.offset();
            state.swipeProgress = swipe_.progress();
            viewport()->update();
            return;
        }
        TextSelection next = textSelection_;
        next.cursor = bubble->textCursorAt(rowPos);
        applyTextSelection(next);
    }
}

void ChatTimelineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    longPress_.stop();
    if (selectingText_) {
        // A text selection ends here; the swipe followed along unseen and ends without answering.
        swipe_.setEnabled(false);
        swipe_.setEnabled(true);
        selectingText_ = false;
    }
    // The order matters: isDragging is asked before release() ends the gesture, and release() is
    // called before the returns below, so that the tracker does not go on following a finished
    // press.
    const bool dragged = swipe_.isDragging();
    const bool replies = swipe_.release();
    const int row = rowOfMessage(pressId_);
    if (row < 0 || longPressFired_) {
        return;
    }
    const Message message = static_cast<const MessageEntry&>(*rows_[static_cast<size_t>(row)].entry).message();
    if (replies) {
        if (callbacks_.onReply) {
            callbacks_.onReply(message);
        }
        return;
    }
    if (dragged || pressMoved_) {
        return;
    }
    dispatchClick(row, event->position() - rowRect(row).topLeft());
}

// The place where a selection reaches the painted bubble: textSelection_ holds it, and its range
// is copied into the message's view state. When the selection moves to another message or is
// emptied, the range in the old message's state goes back to 0, 0, or that bubble would go on
// showing it.
void ChatTimelineView::applyTextSelection(TextSelection selection) {
    if (!textSelection_.id.isEmpty() && textSelection_.id != selection.id && states_.contains(textSelection_.id)) {
        states_[textSelection_.id].textSelectionStart = 0;
        states_[textSelection_.id].textSelectionEnd = 0;
    }
    textSelection_ = std::move(selection);
    if (!textSelection_.id.isEmpty()) {
        BubbleViewState& state = stateFor(textSelection_.id);
        state.textSelectionStart = textSelectionStart();
        state.textSelectionEnd = textSelectionEnd();
    }
    viewport()->update();
}

void ChatTimelineView::setTextSelection(const QString& messageId, int start, int end) {
    applyTextSelection(TextSelection{messageId, start, end});
}

void ChatTimelineView::clearTextSelection() {
    selectingText_ = false;
    if (textSelection_.id.isEmpty()) {
        return;
    }
    applyTextSelection(TextSelection{});
}

QString ChatTimelineView::selectedText() {
    // Equal ends come from a press on text without a drag: the id is set, but no character is
    // selected.
    if (textSelection_.id.isEmpty() || textSelection_.anchor == textSelection_.cursor) {
        return QString();
    }
    const int row = rowOfMessage(textSelection_.id);
    const MessageBubble* bubble = row >= 0 ? bubbleAt(row) : nullptr;
    if (!bubble || !bubble->isTextSelectable()) {
        return QString();
    }
    return bubble->textBetween(textSelectionStart(), textSelectionEnd());
}

bool ChatTimelineView::copySelectedText() {
    const QString text = selectedText();
    if (text.isEmpty()) {
        return false;
    }
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void ChatTimelineView::keyPressEvent(QKeyEvent* event) {
    // With nothing selected, the copy key falls through to the handling below.
    if (event->matches(QKeySequence::Copy) && copySelectedText()) {
        event->accept();
        return;
    }
    // Keys on the number pad carry the keypad modifier; with it taken off, their arrows and Enter
    // count as plain keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const bool menuKey = (event->key() == Qt::Key_Menu && plain) ||
                         (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    int row = focusedRow();
    if (menuKey) {
        if (row >= 0) {
            ensureRowVisible(row);
            openActions(row);
        }
        event->accept();
        return;
    }
    if (!plain) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up: moveFocus(-1); break;
    case Qt::Key_Down: moveFocus(1); break;
    case Qt::Key_Home:
        // Forgetting the focused message makes moveFocus start from outside the list: Home then
        // searches down from the top, and End up from the bottom.
        focusId_.clear();
        moveFocus(1);
        break;
    case Qt::Key_End:
        focusId_.clear();
        moveFocus(-1);
        break;
    case Qt::Key_Right:
        // focusControl_ is -1 for the bubble itself and 0 upwards for its controls, so Right goes
        // from the bubble to control 0, and Left from control 0 back to the bubble.
        if (row >= 0 && focusControl_ + 1 < controlsOf(row).size()) {
            setFocusedRow(row, focusControl_ + 1);
        }
        break;
    case Qt::Key_Left:
        if (row >= 0 && focusControl_ >= 0) {
            setFocusedRow(row, focusControl_ - 1);
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (row < 0) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        ensureRowVisible(row);
        if (focusControl_ >= 0) {
            activateControl(row, focusControl_);
        } else {
            openActions(row);
        }
        break;
    case Qt::Key_Escape:
        // Escape first goes from the control back to its bubble. On the bubble it is passed on, so
        // that a parent widget can act on it.
        if (row >= 0 && focusControl_ >= 0) {
            setFocusedRow(row, -1);
            break;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void ChatTimelineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (focusedRow() < 0) {
        // The newest message on screen takes the focus.
        const int last = rowAt(QPoint(0, viewport()->height() - 1));
        // Walks up from the row at the lower edge to the nearest bubble, past rows that cannot
        // take focus. If there is no row at that edge, it starts from the last one.
        for (int row = last >= 0 ? last : rowCount() - 1; row >= 0; --row) {
            if (bubbleAt(row)) {
                focusId_ = bubbleAt(row)->message().id();
                focusControl_ = -1;
                break;
            }
        }
    }
    announceFocus();
    viewport()->update();
}

void ChatTimelineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Without a focused row the search starts just outside the list: at -1 going down, at rowCount()
// going up. Rows that are not messages are skipped, and if no bubble is left in that direction the
// focus stays where it is.
void ChatTimelineView::moveFocus(int step) {
    int row = focusedRow();
    if (row < 0) {
        row = step > 0 ? -1 : rowCount();
    }
    for (int r = row + step; r >= 0 && r < rowCount(); r += step) {
        if (bubbleAt(r)) {
            setFocusedRow(r);
            return;
        }
    }
}

void ChatTimelineView::setFocusedRow(int row, int control) {
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return;
    }
    focusId_ = bubble->message().id();
    // With 3 controls the range is -1 to 2; with none it is just -1, the bubble itself.
    focusControl_ = std::clamp(control, -1, static_cast<int>(controlsOf(row).size()) - 1);
    // Scrolled into view before it is announced, so a screen reader that asks for the rectangle
    // finds it on screen.
    ensureRowVisible(row);
    announceFocus();
    viewport()->update();
}

void ChatTimelineView::ensureRowVisible(int row) {
    const QRect rect = rowRect(row);
    if (rect.isEmpty()) {
        return;
    }
    int delta = 0;
    // A row taller than the viewport is aligned by its top. Otherwise the view moves no further
    // than needed: top 580 and height 40 in a viewport of 600 end at pixel 619, so delta is 20.
    if (rect.height() > viewport()->height() || rect.top() < 0) {
        delta = rect.top();
    } else if (rect.bottom() >= viewport()->height()) {
        delta = rect.bottom() + 1 - viewport()->height();
    }
    if (delta != 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
        stickToBottom_ = isAtBottom();
        viewport()->update();
    }
}

void ChatTimelineView::announceFocus() {
    const int row = focusedRow();
    // Says nothing while the view is not focused; focusInEvent calls this again when the focus
    // arrives.
    if (!QAccessible::isActive() || row < 0 || !hasFocus()) {
        return;
    }
    const QAccessible::Id id = focusControl_ >= 0 ? accessibleControlId(row, focusControl_) : accessibleRowId(row);
    if (QAccessibleInterface* iface = QAccessible::accessibleInterface(id)) {
        QAccessibleEvent event(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// Lists what can be pressed in a row, in the order that the Left and Right keys and the accessible
// children use: quote, links, media, recall link, reaction chips. It is built anew on each call,
// so a control number holds just as long as the row's content stays the same, and callers check it
// against the size.
QList<ChatTimelineView::RowControl> ChatTimelineView::controlsOf(int row) {
    QList<RowControl> out;
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return out;
    }
    auto add = [&](const QRectF& rect, const QString& name) {
        if (rect.isEmpty()) {
            return;
        }
        // A hit test at the centre decides kind and value, so pressing the control by key does
        // what a click on that spot would do.
        const BubbleHit hit = bubble->hitTest(rect.center());
        switch (hit.kind) {
        case BubbleHitKind::none:
        case BubbleHitKind::row:
        case BubbleHitKind::bubble: return;  // nothing to press there
        case BubbleHitKind::reaction:
            if (!SignalReaction::fromEmoji(hit.value)) {
                return;  // a chip that a tap does not toggle
            }
            break;
        default: break;
        }
        out.append(RowControl{hit.kind, hit.value, rect, name});
    };
    if (bubble->message().replyToId()) {
        add(bubble->quoteRect(), QStringLiteral("Zur zitierten Nachricht springen"));
    }
    for (int i = 0; i < bubble->linkCount(); ++i) {
        const QRectF r = bubble->linkRect(i);
        const BubbleHit hit = r.isEmpty() ? BubbleHit{} : bubble->hitTest(r.center());
        add(r, QStringLiteral("Link öffnen: ") + hit.value);
    }
    const MediaInfo& media = bubble->media();
    switch (bubble->content().body) {
    case BubbleBody::image: add(bubble->mediaRect(), QStringLiteral("Bild öffnen")); break;
    case BubbleBody::video:
        add(bubble->mediaRect(), (media.address.isEmpty() ? QStringLiteral("Video nicht verfügbar: ")
                                                           : QStringLiteral("Video öffnen: ")) + media.name);
        break;
    case BubbleBody::file:
        add(bubble->mediaRect(), (media.address.isEmpty() ? QStringLiteral("Datei nicht verfügbar: ")
                                                           : QStringLiteral("Datei öffnen: ")) + media.name);
        break;
    case BubbleBody::voice: {
        // The name follows the playing state, so a screen reader hears what the next press will
        // do.
        const BubbleViewState* state = viewStateOf(bubble->message().id());
        add(bubble->voicePlayRect(),
            state && state->voicePlaying ? QStringLiteral("Pause") : QStringLiteral("Abspielen"));
        add(bubble->voiceSaveRect(), QStringLiteral("Speichern"));
        break;
    }
    default: break;
    }
    if (bubble->showsRecallLink()) {
        add(bubble->recallRect(), QStringLiteral("Nachricht zurückholen"));
    }
    for (int i = 0; i < bubble->chips().size(); ++i) {
        const ReactionChipData& chip = bubble->chips().at(i);
        const auto reaction = SignalReaction::fromEmoji(chip.emoji);
        add(bubble->chipRect(i), QStringLiteral("Reaktion %1, %2").arg(reaction ? reaction->label() : chip.emoji).arg(chip.count) +
                                     (chip.isOwn ? QStringLiteral(", deine") : QString()));
    }
    return out;
}

void ChatTimelineView::activateControl(int row, int control) {
    const QList<RowControl> controls = controlsOf(row);
    if (control < 0 || control >= controls.size()) {
        return;
    }
    const RowControl& c = controls.at(control);
    const bool voice = c.kind == BubbleHitKind::voicePlay;
    // Takes the same way as a click, with the control's kind and value in place of a pointer
    // position.
    dispatchHit(row, BubbleHit{c.kind, c.value, -1});
    if (voice) {
        // The play button now reads "Pause" (or "Abspielen").
        if (QAccessible::isActive()) {
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(accessibleControlId(row, control))) {
                QAccessibleEvent event(iface, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

void ChatTimelineView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The context-menu key opens the focused row's actions (the key itself is handled in
        // keyPressEvent; this comes from a platform that turns it into a menu request).
        if (const int focused = focusedRow(); focused >= 0) {
            openActions(focused);
        }
        return;
    }
    const int row = rowAt(event->pos());
    const MessageBubble* bubble = row >= 0 ? bubbleAt(row) : nullptr;
    // On the bubble holding the selected text, the menu copies the selection.
    if (bubble && bubble->message().id() == textSelection_.id && !selectedText().isEmpty() &&
        bubble->bubbleRect().contains(event->pos() - rowRect(row).topLeft())) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("textSelectionMenu"));
        // popup() returns at once, so the menu has to delete itself when it closes. The action
        // reads the selection when it is chosen, not when the menu opens.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Kopieren"), this, [this] { copySelectedText(); });
        menu->popup(event->globalPos());
        return;
    }
    // The free space beside a bubble has no menu. On the bubble, onContextMenu takes over with the
    // pointer's position if it is set; otherwise the actions open as after a long press.
    if (!bubble || bubble->hitTest(event->pos() - rowRect(row).topLeft()).kind == BubbleHitKind::row) {
        return;
    }
    if (callbacks_.onContextMenu) {
        callbacks_.onContextMenu(bubble->message(), event->globalPos());
        return;
    }
    openActions(row);
}

QString ChatTimelineView::toolTipAt(const QPoint& pos) {
    const int row = rowAt(pos);
    const MessageBubble* bubble = row >= 0 ? bubbleAt(row) : nullptr;
    if (!bubble) {
        return QString();
    }
    const BubbleHit hit = bubble->hitTest(pos - rowRect(row).topLeft());
    switch (hit.kind) {
    case BubbleHitKind::voicePlay:
        return stateFor(bubble->message().id()).voicePlaying ? QStringLiteral("Pause") : QStringLiteral("Abspielen");
    case BubbleHitKind::voiceSave: return QStringLiteral("Speichern");
    case BubbleHitKind::quote: return QStringLiteral("Zur zitierten Nachricht springen");
    case BubbleHitKind::reaction:
        if (auto r = SignalReaction::fromEmoji(hit.value)) {
            return r->label();
        }
        return QString();
    case BubbleHitKind::bubble:
        return bubble->content().body == BubbleBody::reaction ? bubble->content().reactionTooltip : QString();
    default: return QString();
    }
}

bool ChatTimelineView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        showPlainToolTip(help->globalPos(), tip, viewport());
        // Reported as handled even when there is no text, so that the base class does not deal
        // with the same event as well.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatTimelineView::leaveEvent(QEvent* event) {
    // Once the pointer is outside, no move event follows that would put out the lit chip, so it is
    // done here.
    if (!hoverId_.isEmpty() && states_.contains(hoverId_)) {
        states_[hoverId_].hoveredChip = -1;
        viewport()->update();
    }
    hoverId_.clear();
    QAbstractScrollArea::leaveEvent(event);
}

// Shared by the long press, the menu key, Enter on a bubble and the right click. In selection mode
// it toggles the message instead; otherwise onOpenActions, if set, replaces the built-in dialog.
// The message is copied because the bubble may leave the cache while the dialog is open.
void ChatTimelineView::openActions(int row) {
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return;
    }
    const Message message = bubble->message();
    if (selection_.isActive()) {
        if (callbacks_.onToggleSelect) {
            callbacks_.onToggleSelect(message);
        }
        return;
    }
    const bool recallOffered = bubble->withinRecallWindow(now());
    if (callbacks_.onOpenActions) {
        callbacks_.onOpenActions(message, recallOffered);
        return;
    }
    startDetached(runActionsDialog(message, recallOffered), QStringLiteral("showing the message actions"));
}

// Goes on after openActions has returned, which is why the message is taken by value. The view can
// be destroyed while the dialog is open, so self is checked after the wait and before callbacks_
// is touched. A chosen reaction counts before an action, and a choice with neither does nothing.
QCoro::Task<void> ChatTimelineView::runActionsDialog(Message message, bool recallOffered) {
    QPointer<ChatTimelineView> self(this);
    const MessageActionChoice choice = co_await MessageActionsDialog::show(this, message, recallOffered);
    if (!self) {
        co_return;
    }
    const TimelineCallbacks& cb = callbacks_;
    if (choice.reaction) {
        if (cb.onReact) {
            cb.onReact(message, *choice.reaction);
        }
        co_return;
    }
    if (!choice.action) {
        co_return;
    }
    switch (*choice.action) {
    case MessageAction::reply:
        if (cb.onReply) cb.onReply(message);
        break;
    case MessageAction::vaporReply:
        if (cb.onVaporReply) cb.onVaporReply(message);
        break;
    case MessageAction::copy:
        if (cb.onCopy) cb.onCopy(message);
        break;
    case MessageAction::forward:
        if (cb.onForward) cb.onForward(message);
        break;
    case MessageAction::recall:
        if (cb.onRecall) cb.onRecall(message);
        break;
    case MessageAction::remove:
        if (cb.onDelete) cb.onDelete(message);
        break;
    case MessageAction::select:
        if (cb.onToggleSelect) cb.onToggleSelect(message);
        break;
    }
}

void ChatTimelineView::dispatchClick(int row, const QPointF& rowPos) {
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return;
    }
    dispatchHit(row, bubble->hitTest(rowPos));
}

void ChatTimelineView::dispatchHit(int row, const BubbleHit& hit) {
    const MessageBubble* bubble = bubbleAt(row);
    if (!bubble) {
        return;
    }
    // A copy, since a callback that changes the selection or the entries can drop the cached
    // bubble this message comes from.
    const Message message = bubble->message();
    if (selection_.isActive()) {
        // In selection mode a hit on the bubble toggles the message whatever lies under the
        // pointer, be it a link, a quote or the voice button; the free space of the row does
        // nothing.
        if (hit.kind != BubbleHitKind::none && hit.kind != BubbleHitKind::row && callbacks_.onToggleSelect) {
            callbacks_.onToggleSelect(message);
        }
        return;
    }
    switch (hit.kind) {
    case BubbleHitKind::link:
        if (callbacks_.onLinkTap) {
            callbacks_.onLinkTap(hit.value);
        }
        break;
    case BubbleHitKind::quote:
        if (callbacks_.onJumpToMessage) {
            callbacks_.onJumpToMessage(hit.value);
        }
        break;
    case BubbleHitKind::reaction:
        if (auto reaction = SignalReaction::fromEmoji(hit.value); reaction && callbacks_.onReactionTap) {
            callbacks_.onReactionTap(message, *reaction);
        }
        break;
    case BubbleHitKind::recallLink:
        if (callbacks_.onRecall) {
            callbacks_.onRecall(message);
        }
        break;
    case BubbleHitKind::image:
        if (callbacks_.onImageTap) {
            callbacks_.onImageTap(hit.value);
        }
        break;
    case BubbleHitKind::file:
        // An empty value means that there is no address to open, so the user gets a notice
        // instead.
        if (hit.value.isEmpty()) {
            showNotice(mediaNotAvailableNotice());
        } else if (callbacks_.onFileTap) {
            callbacks_.onFileTap(hit.value);
        }
        break;
    case BubbleHitKind::voicePlay: toggleVoice(message, hit.value); break;
    case BubbleHitKind::voiceSave:
        if (callbacks_.onVoiceSave) {
            callbacks_.onVoiceSave(message, hit.value);
        } else {
            showNotice(voiceNotSavedNotice());
        }
        break;
    case BubbleHitKind::bubble:
    case BubbleHitKind::row:
    case BubbleHitKind::none: break;
    }
}

void ChatTimelineView::toggleVoice(const Message& message, const QString& address) {
    const QString id = message.id();
    // What a peer declares is bounded before it becomes milliseconds.
    const int seconds = std::clamp(voiceDurationSeconds(message), 1, kMaxVoiceSeconds);
    // On a pause playingId_ and the share reached so far stay, so the next press on the same
    // message takes the way below and goes on from there.
    if (playingId_ == id && voiceProgress_.state() == QAbstractAnimation::Running) {
        voiceProgress_.pause();
        states_[id].voicePlaying = false;
        if (voicePlayer_) {
            voicePlayer_->pause(id);
        }
        viewport()->update();
        return;
    }
    if (playingId_ != id) {
        // One animation serves the whole chat, so the message that was current before goes back to
        // its start and shows its play button again.
        if (!playingId_.isEmpty() && states_.contains(playingId_)) {
            states_[playingId_].voicePlaying = false;
            states_[playingId_].voiceProgress = 0;
        }
        voiceProgress_.stop();
        playingId_ = id;
        states_[id].voiceProgress = 0;
    }
    // Run on from the current value over the remaining share of the duration.
    const double from = states_[id].voiceProgress;
    voiceProgress_.stop();
    // With 20 seconds paused at 0.25, the animation runs from 0.25 to 1 in 15000 ms, and the
    // player is asked to start at 5000 ms, so the two stay in step.
    voiceProgress_.setStartValue(from);
    voiceProgress_.setEndValue(1.0);
    voiceProgress_.setDuration(std::max(1, static_cast<int>(std::lround(seconds * 1000.0 * std::clamp(1.0 - from, 0.0, 1.0)))));
    voiceProgress_.start();
    states_[id].voicePlaying = true;
    if (voicePlayer_ && !address.isEmpty()) {
        voicePlayer_->play(id, address, static_cast<qint64>(from * seconds * 1000));
    }
    viewport()->update();
}

}  // namespace brenvoly
