/*
 * Builds the pieces settings screens are put together from: rows with texts and an optional
 * switch, section frames, chips, and the buttons and fields of dialogs. The controls do not change
 * a setting themselves: a switch reports the value asked for and keeps its look until `setOn`, and
 * a row runs the action it was given. The chip list editor does hold its own entries and rebuilds
 * its chips from them after an addition or a removal. The `make` functions return widgets without
 * a parent, so whoever calls them must put them into a layout or otherwise own them.
 */
#include "desktop/ui/settings_kit.h"

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/focus_keeper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "brenvoly_ui/common/flow_layout.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/app_router.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {

// Icon and symbol get the same fixed width, so the titles of rows with either kind line up: size
// 22 gives a label 26 px wide, and a symbol is set at size 20.
QLabel* iconLabel(const RowIcon& icon, int size) {
    auto* label = new ui::PlainLabel;
    label->setFixedWidth(size + 4);
    label->setAlignment(Qt::AlignCenter);
    if (icon.icon) {
        label->setPixmap(ui::AppIcons::pixmap(*icon.icon, icon.color, size));
    } else {
        label->setText(icon.symbol);
        QFont f = ui::AppTheme::baseFont(size - 2);
        // The symbol font comes first, so glyphs are looked up there before the theme's own fonts.
        f.setFamilies(QStringList{ui::AppTheme::symbolFontFamily()} + ui::AppTheme::fontFamilies());
        label->setFont(f);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(icon.color)));
    }
    return label;
}
}  // namespace

// ---- ToggleSwitch ------------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(bool on, QRgb onColor, QWidget* parent)
    : QAbstractButton(parent), on_(on), onColor_(onColor) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The button is not a checkable one, so its state is given to screen readers as the
    // description; `setOn` has to keep it in step.
    setAccessibleDescription(on_ ? QStringLiteral("an") : QStringLiteral("aus"));
    // A click only asks for the other value. `on_` stays as it is until the owner calls `setOn`,
    // so a change the owner turns down never shows.
    connect(this, &QAbstractButton::clicked, this, [this] { emit requested(!on_); });
}

// Does not emit `requested`, so an owner can call it from the handler of that signal without
// starting a loop.
void ToggleSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setAccessibleDescription(on_ ? QStringLiteral("an") : QStringLiteral("aus"));
    update();
}

QSize ToggleSwitch::sizeHint() const { return {44, 24}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 44 x 24 the track is 40 x 18 with a radius of 9. The knob is then 14 px wide
    // and its left edge lies at x = 4 when off and x = 26 when on, 2 px from the track's end
    // either way.
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const qreal r = track.height() / 2;
    QColor fill = on_ ? ui::withOpacity(onColor_, 0.45) : QColor::fromRgba(colors::deepFill);
    if (!isEnabled()) fill = fill.darker(150);
    p.setPen(QPen(on_ ? QColor::fromRgba(onColor_) : QColor::fromRgba(colors::border), 1));
    p.setBrush(fill);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    const qreal x = on_ ? track.right() - d - 2 : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? QColor::fromRgba(onColor_) : QColor::fromRgba(colors::grey));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        // The half-pixel inset puts the 1 px line on whole pixels, so it is not blurred and not
        // cut off at the widget's edge.
        p.setPen(QPen(QColor::fromRgba(colors::orange), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 2, r + 2);
    }
}

// ---- SettingsRow -------------------------------------------------------------------------------

SettingsRow::SettingsRow(const Look& look, std::function<void()> action, QWidget* parent)
    : QWidget(parent), title_(ui::makeLabel(look.title, ui::TextStyle{look.titleColor, 13, QFont::Normal})), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover, true);
    setMinimumHeight(ui::AppTheme::minTouchTarget() + 8);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(14);
    // The radio mark is only a drawn symbol: the row does not switch it, so a new choice needs a
    // row built with the other `radioChecked`.
    if (look.leadingRadio) {
        row->addWidget(iconLabel(RowIcon{std::nullopt, look.radioChecked ? QStringLiteral("◉") : QStringLiteral("○"),
                                         look.radioChecked ? colors::green : colors::grey},
                                 18));
    }
    if (look.icon.icon || !look.icon.symbol.isEmpty()) row->addWidget(iconLabel(look.icon, 22));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_->setWordWrap(true);
    texts->addWidget(title_);
    // Only a null subtitle leaves the label out; an empty string that is not null still creates
    // one.
    if (!look.subtitle.isNull()) {
        subtitle_ = ui::makeLabel(look.subtitle, ui::TextStyle{look.subtitleColor, qreal(look.subtitleSize), QFont::Normal});
        subtitle_->setWordWrap(true);
        texts->addWidget(subtitle_);
    }
    // The stretch gives the texts all spare width, which pushes the trailing widget and the
    // chevron to the right edge.
    row->addLayout(texts, 1);
    if (look.trailing) row->addWidget(look.trailing);
    if (look.chevron) row->addWidget(ui::makeLabel(QStringLiteral("›"), ui::TextStyle{colors::grey, 20, QFont::Normal}));
    setAccessibleName(look.title);
    if (!look.subtitle.isEmpty()) setAccessibleDescription(look.subtitle);
    // A row without an action takes no focus, so the Tab key passes over it and goes to a control
    // inside it, such as a switch.
    if (action_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

// The common path for mouse and keyboard. Nothing happens on a disabled row or one without an
// action.
void SettingsRow::activate() {
    if (action_ && isEnabled()) {
        // A copy: the action may rebuild the screen and so delete this row.
        auto action = action_;
        // No member may be touched after this call, and the callers return at once for the same
        // reason.
        action();
    }
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row does not count as a click, so a press can be taken back by
    // dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    // Without an action the keys go on to the base class, which leaves them to the parent widget.
    if (action_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    // Rows that do nothing when clicked are not highlighted, so the tint marks the ones that can
    // be activated.
    if (!action_ || !(hover_ || hasFocus())) return;
    QPainter p(this);
    p.fillRect(rect(), ui::withOpacity(colors::orange, 0.06));
}

void SettingsRow::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void SettingsRow::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

SettingsRow* makeSwitchRow(const RowIcon& icon, const QString& title, const QString& subtitle, bool value,
                           std::function<void(bool)> onChange, QRgb onColor) {
    auto* toggle = new ToggleSwitch(value, onColor);
    // `switchOf` finds the switch by this name; the two must stay the same.
    toggle->setObjectName(QStringLiteral("rowSwitch"));
    // The row has no action and so no focus. The focus lands on the switch, which therefore needs
    // the title as its own name.
    toggle->setAccessibleName(title);
    SettingsRow::Look look;
    look.icon = icon;
    look.title = title;
    // An empty subtitle is turned into a null one, because the row would otherwise add an empty
    // label for it.
    look.subtitle = subtitle.isEmpty() ? QString() : subtitle;
    look.trailing = toggle;
    auto* row = new SettingsRow(look);
    // The row is the context object, so the connection ends with it. An empty `onChange` is
    // allowed.
    QObject::connect(toggle, &ToggleSwitch::requested, row, [onChange](bool on) {
        if (onChange) onChange(on);
    });
    return row;
}

// Searches all descendants and gives null for a null row or one without a switch. Pass a single
// row: in a column of several, just one of the switches would be returned.
ToggleSwitch* switchOf(QWidget* row) {
    return row ? row->findChild<ToggleSwitch*>(QStringLiteral("rowSwitch")) : nullptr;
}

// ---- Frames ------------------------------------------------------------------------------------

QWidget* makeSectionHeader(const QString& title) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 16, 16, 4);
    auto* label = ui::makeLabel(QStringLiteral("// ") + title, ui::TextStyle{colors::green, 14, QFont::Bold});
    // Screen readers get the plain title, without the slashes shown in front of it.
    label->setAccessibleName(title);
    ui::markHeading(label);
    layout->addWidget(label);
    return holder;
}

QWidget* makeDivider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ui::cssRgb(colors::border)));
    return line;
}

QWidget* makeRowColumn(const QList<QWidget*>& rows) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Lines go between rows only: three rows get two, a single row none, and an empty list
        // gives an empty column.
        if (i > 0) layout->addWidget(makeDivider());
        layout->addWidget(rows.at(i));
    }
    return column;
}

void setUpPage(QWidget* screen, AppRouter& router, const QString& title, QWidget* body) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Going back pops the page when there is one beneath it, and otherwise leads to the settings
    // screen, so the button works either way. The router is held by reference and must outlive the
    // page.
    layout->addWidget(makeFeatureTitleBar(title, [&router] {
        if (router.canPop()) router.pop();
        else router.goNamed(QStringLiteral("settings"));
    }).bar);
    layout->addWidget(body, 1);
}

QWidget* makeChip(const QString& text, QRgb color, std::function<void()> onDelete, QRgb crossColor) {
    auto* chip = new QWidget;
    chip->setObjectName(QStringLiteral("chip"));
    chip->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the chip itself; a bare rule would pass the border and background on to
    // the label and the cross inside.
    chip->setStyleSheet(QStringLiteral("QWidget#chip { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(ui::cssColor(ui::withOpacity(color, 0.15)), ui::cssColor(ui::withOpacity(color, 0.3))));
    chip->setAccessibleName(text);
    auto* row = new QHBoxLayout(chip);
    // The right margin shrinks from 6 to 2 when a cross follows, since the button brings space of
    // its own.
    row->setContentsMargins(6, 2, onDelete ? 2 : 6, 2);
    row->setSpacing(4);
    row->addWidget(ui::makeLabel(text, ui::TextStyle{color, 12, QFont::Normal}));
    if (onDelete) {
        auto* cross = new QToolButton;
        cross->setObjectName(QStringLiteral("chipDelete"));
        cross->setIcon(ui::AppIcons::icon(ui::AppIcon::Close, crossColor));
        cross->setIconSize(QSize(12, 12));
        cross->setToolTip(ui::plainToolTip(text + QStringLiteral(" entfernen")));
        cross->setAccessibleName(text + QStringLiteral(" entfernen"));
        ui::AppTheme::setButtonStyle(cross, ui::ButtonStyle::Icon);
        // `onDelete` runs inside the cross's own click, so it must not delete the chip directly
        // but has to leave that to the event loop, as `ChipListEditor` does.
        QObject::connect(cross, &QToolButton::clicked, chip, [onDelete] { onDelete(); });
        row->addWidget(cross);
    }
    return chip;
}

QWidget* makeChipFlow(const QList<QWidget*>& chips, int spacing) {
    auto* holder = new QWidget;
    auto* flow = new ui::FlowLayout(holder, spacing, spacing);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : chips) flow->addWidget(c);
    return holder;
}

// `field_` is built from `options_`, so the class has to declare `options_` before it. The given
// entries are taken as they are; trimming and the check for duplicates apply only to what is typed
// in.
ChipListEditor::ChipListEditor(QStringList entries, ChipListOptions options, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), options_(std::move(options)), field_(makeDialogField(options_.hint, options_.prefix)),
      chips_(new QWidget) {
    field_->setObjectName(options_.fieldName);
    auto* add = new QToolButton;
    add->setObjectName(options_.addName);
    add->setText(QStringLiteral("+"));
    add->setToolTip(ui::plainToolTip(options_.hint));
    add->setAccessibleName(options_.hint);
    add->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 20px; font-weight: bold; border: none; }").arg(ui::cssRgb(colors::orange)));
    connect(add, &QToolButton::clicked, this, &ChipListEditor::addFromField);
    if (options_.returnAdds) connect(field_, &QLineEdit::returnPressed, this, &ChipListEditor::addFromField);
    auto* row = new QHBoxLayout;
    row->addWidget(field_, 1);
    row->addWidget(add);
    auto* chipsLayout = new QVBoxLayout(chips_);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (options_.chipsFirst) column->addWidget(chips_);
    column->addLayout(row);
    if (!options_.chipsFirst) column->addWidget(chips_);
    // Needs the layout set on `chips_` above, which it empties and fills through `layout()`.
    showChips();
}

void ChipListEditor::addFromField() {
    QString text = field_->text().trimmed();
    if (options_.lowerCase) text = text.toLower();
    // With `lowerCase`, "  Foo " becomes "foo" before the comparison; without it, "Foo" and "foo"
    // count as two entries. A duplicate stays in the field, so the user can change it.
    if (text.isEmpty() || entries_.contains(text)) return;
    entries_.append(text);
    field_->clear();
    showChips();
}

void ChipListEditor::showChips() {
    // A chip's cross that had the focus goes with its chips: the focus moves to the same cross
    // among the new ones, or, when its chip went, to the first control of the editor.
    const ui::FocusKey focus = ui::focusKeyIn(this);
    // The layout gives up the item but not the widget, so both are removed here. The old chips are
    // hidden at once because `deleteLater` acts only when the event loop runs, and until then they
    // would show beside the new ones.
    while (QLayoutItem* item = chips_->layout()->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    QList<QWidget*> chips;
    for (const QString& entry : entries_) {
        // `entry` is captured by value: the handler runs long after the loop, when a reference
        // into `entries_` could be stale.
        chips.append(makeChip(entry, options_.chipColor, [this, entry] {
            entries_.removeAll(entry);
            // Later: the chip whose cross was clicked goes with the rebuild.
            QTimer::singleShot(0, this, &ChipListEditor::showChips);
        }));
    }
    QWidget* flow = makeChipFlow(chips);
    chips_->layout()->addWidget(flow);
    if (focus.isValid()) {
        // Shown now, not when the layout gets to it: the focus may go into it at once.
        flow->show();
        ui::restoreFocus(this, focus);
    }
}

// Does nothing when the widget is not inside an overlay, so it may be called from content that is
// also shown elsewhere.
void closeWith(QWidget* insideDialog, const QVariant& result) {
    if (ui::ModalOverlay* overlay = ui::ModalOverlay::of(insideDialog)) overlay->done(result);
}

QPushButton* makeCancelButton(const QString& label) {
    auto* b = new QPushButton(label);
    ui::AppTheme::setButtonStyle(b, ui::ButtonStyle::Cancel);
    b->setMinimumHeight(ui::AppTheme::minTouchTarget());
    return b;
}

QPushButton* makeConfirmButton(const QString& label, QRgb fill) {
    auto* b = new QPushButton(label);
    ui::AppTheme::setButtonStyle(b, ui::ButtonStyle::Filled);
    b->setMinimumHeight(ui::AppTheme::minTouchTarget());
    // Orange keeps the theme's filled style. Other fills replace it with a whole style sheet of
    // their own, with white text on red and black text on the rest.
    if (fill != colors::orange) {
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; border: none; "
                                        "border-radius: 12px; padding: 8px 18px; }")
                             .arg(ui::cssRgb(fill), ui::cssRgb(fill == colors::red ? colors::white : colors::black)));
    }
    return b;
}

QLineEdit* makeDialogField(const QString& hint, bool prefix) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    if (prefix) {
        // The text margin makes room for the sign, which is a child label laid over the field and
        // not part of its text, so `text()` never contains it.
        field->setTextMargins(18, 0, 0, 0);
        auto* prefixLabel = ui::makeLabel(QStringLiteral(">"), ui::TextStyle{colors::green, 13, QFont::Bold});
        prefixLabel->setParent(field);
        prefixLabel->move(10, 0);
        prefixLabel->setFixedHeight(36);
        // Clicks on the sign go through to the field and place the cursor there.
        prefixLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                                        "padding: 6px 8px; } QLineEdit:focus { border-color: %2; }")
                             .arg(ui::cssRgb(colors::deepFill), ui::cssRgb(colors::orange), ui::cssRgb(colors::border)));
    field->setMinimumHeight(36);
    return field;
}

}  // namespace brenvoly
