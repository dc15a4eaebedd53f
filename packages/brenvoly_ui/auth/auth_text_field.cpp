/*
 * Combines a bare line edit, a separately placed label and a painted frame into one input. The
 * edit holds the text and the focus; placeLabel() derives the label's size, text and position from
 * it and runs again when the text, the focus or a width changes. options_ keeps the current
 * settings, and setObscured() and setFieldEnabled() update it along with the edit. paintEvent()
 * draws the frame around the whole row, icon and end element included.
 */
#include "brenvoly_ui/auth/auth_text_field.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

namespace {
constexpr int kHeight = 56;
constexpr int kFloatingLabelTop = 6;

// A line edit that refuses every way out for its text while its echo mode hides it.
class GuardedLineEdit : public QLineEdit {
public:
    explicit GuardedLineEdit(QWidget* parent) : QLineEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (echoMode() != Normal && (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut))) {
            // Accepting the event ends the shortcut here instead of passing it on to the parent
            // widget.
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (echoMode() != Normal) {
            e->accept();  // no menu with Copy/Cut for hidden text
            return;
        }
        QLineEdit::contextMenuEvent(e);
    }
};
}  // namespace

// The label is created after the edit, so as a later sibling it lies above it.
AuthTextField::AuthTextField(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), edit_(new GuardedLineEdit(this)), label_(new ui::PlainLabel(this)) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(10);
    if (options_.prefixIcon) {
        prefix_ = new ui::PlainLabel(this);
        prefix_->setPixmap(AppIcons::pixmap(*options_.prefixIcon, colors::orange, 20, devicePixelRatioF()));
        row->addWidget(prefix_);
    }
    // The field draws the frame; the edit inside is bare.
    edit_->setFrame(false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; margin: 0;"
                                        " lineedit-password-character: 8226; }"
                                        "QLineEdit:focus { border: none; padding: 0; }"));
    edit_->setFont(AppTheme::bodyLarge().font());
    // The top margin pushes the typed text down, which leaves room for the floating label above
    // it.
    edit_->setTextMargins(0, 14, 0, 0);
    edit_->setAccessibleName(options_.semanticLabel);
    edit_->setProperty("autofillHints", options_.autofillHints);
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1);
    if (options_.suffix) {
        options_.suffix->setParent(this);
        row->addWidget(options_.suffix);
    }
    // The label covers part of the edit; presses on it must reach the edit below to set the
    // cursor.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAccessibleName(QString());
    connect(edit_, &QLineEdit::textChanged, this, [this] { placeLabel(); });
    // The callback receives the text before Next moves the focus on. With Done the focus stays,
    // unless the callback moves it.
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (options_.onSubmitted) {
            options_.onSubmitted(edit_->text());
        }
        if (options_.textInputAction == TextInputAction::Next) {
            focusNextChild();
        }
    });
    // Capitalisation goes to the input method as a hint, as on a touch keyboard.
    switch (options_.textCapitalization) {
    case TextCapitalization::None:
        edit_->setInputMethodHints(edit_->inputMethodHints() | Qt::ImhNoAutoUppercase);
        break;
    case TextCapitalization::Characters:
        edit_->setInputMethodHints(edit_->inputMethodHints() | Qt::ImhPreferUppercase);
        break;
    case TextCapitalization::Words:
    case TextCapitalization::Sentences:
        break;
    }
    // setFocus() on the field lands in the edit, so callers need not know about the inner widget.
    setFocusProxy(edit_);
    // The starting values go through the same setters as later changes, so the edit and options_
    // agree from the beginning.
    setObscured(options_.obscure);
    setFieldEnabled(options_.enabled);
    setMinimumHeight(kHeight);
    placeLabel();
}

void AuthTextField::setObscured(bool obscure) {
    options_.obscure = obscure;
    edit_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    // Drag and drop would carry the text out as well.
    edit_->setDragEnabled(!obscure);
    if (obscure) {
        // Drops a selection that was made while the text was still readable.
        edit_->deselect();
    }
}

void AuthTextField::setFieldEnabled(bool enabled) {
    options_.enabled = enabled;
    edit_->setEnabled(enabled);
    update();
}

// An empty field without focus shows the label large in the middle; focus or a single character
// moves it to the top.
bool AuthTextField::labelFloats() const { return edit_->hasFocus() || !edit_->text().isEmpty(); }

QSize AuthTextField::sizeHint() const { return {320, kHeight}; }

void AuthTextField::placeLabel() {
    const bool floating = labelFloats();
    // The style comes first, because the cut below measures with the label's font and the floating
    // size lets more text fit.
    applyTextStyle(label_, TextStyle{colors::grey, floating ? 12.0 : 16.0, QFont::Normal});
    // The label stays within the input's width (it would run under the end element and the
    // frame): a label too long for it is cut with "…".
    label_->setText(elideToWidth(options_.label, QFontMetrics(label_->font()), std::max(0, edit_->width())));
    label_->adjustSize();
    const int x = edit_->geometry().x();
    // A resting label 20 px high in a 56 px field sits at y = 18.
    const int y = floating ? kFloatingLabelTop : (height() - label_->height()) / 2;
    label_->move(x, y);
    update();
}

void AuthTextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabel();
}

void AuthTextField::mousePressEvent(QMouseEvent* event) {
    // A press on the frame or the padding misses the edit, so the focus is passed on by hand.
    edit_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// The edit's focus and size changes do not arrive as events of this widget, so the filter watches
// for them. It passes the events on, and the edit still handles them itself.
bool AuthTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        placeLabel();
    }
    // The layout can change the edit's width while the field keeps its size, for example when the
    // end element grows, and the label must then be cut anew.
    if (watched == edit_ && event->type() == QEvent::Resize) {
        placeLabel();
    }
    return QWidget::eventFilter(watched, event);
}

void AuthTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    const qreal w = focused ? 2 : 1;
    // A stroke is centred on its path, so the rectangle moves in by half the pen: 0.5 px at rest,
    // 1 px with focus. The outer edge stays on the widget's edge in both states.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setBrush(QColor::fromRgba(colors::deepFill));
    p.setPen(QPen(QColor::fromRgba(focused ? colors::orange : colors::border), w));
    p.drawRoundedRect(r, AppShape::controlRadius(), AppShape::controlRadius());
}

}  // namespace brenvoly::ui
