/*
 * Fills an AuthCard with the code, a copy button, a warning, a confirming check box, an error line
 * and the continue button. The state lives in confirmed_, copied_ and options_; handlers and
 * setters change it and call refresh(), which writes it to the widgets. Ticking the box unlocks
 * the continue button while the card is not busy, whether or not the code was copied. Copying runs
 * as a separate coroutine that reports back through refresh() and a signal.
 */
#include "brenvoly_ui/auth/recovery_code_card.h"

#include <QCheckBox>
#include <QResizeEvent>
#include <QTextDocument>
#include <QtMath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/tick_text.h"

namespace brenvoly::ui {

namespace {
// A wrapped text whose paragraphs have a line height of their own: its height for a width is
// the laid-out document's (a label counts plain lines), and it asks for that height as its
// width changes, also where its layout does not ask it (a scroll area's column).
class SpacedText : public PlainLabel {
public:
    using PlainLabel::PlainLabel;

    // Tells layouts to ask heightForWidth() for the height instead of relying on the size hint.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        doc.setHtml(text());
        const QMargins m = contentsMargins();
        // QTextDocument takes a width of -1 as no wrapping at all, so a label narrower than its
        // margins must not pass a negative number.
        doc.setTextWidth(std::max(1, width - m.left() - m.right()));
        return qCeil(doc.size().height()) + m.top() + m.bottom();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        PlainLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        // Setting a minimum height can cause another layout pass and resize; the comparison ends
        // that cycle once the height fits.
        if (minimumHeight() != needed) setMinimumHeight(needed);
    }
};

// A gap made of a widget can be hidden together with its neighbour, which a layout's spacing item
// cannot.
QWidget* gap(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}
}  // namespace

// Separates the characters with spaces so that a screen reader spells the code out: "AB-1" ends as
// "A B - 1".
QString RecoveryCodeCard::spokenCode(const QString& code) {
    QStringList chars;
    for (qsizetype i = 0; i < code.size(); ++i) {
        // Keep surrogate pairs together.
        const qsizetype n = (code.at(i).isHighSurrogate() && i + 1 < code.size()) ? 2 : 1;
        chars << code.mid(i, n);
        // For a pair this step and the loop's own increment pass both halves. A high surrogate at
        // the very end counts as one unit.
        i += n - 1;
    }
    return QStringLiteral("Dein Wiederherstellungs-Code: ") + chars.join(QLatin1Char(' '));
}

// The base class gets no children, because the rows need different gaps; they are added to its
// column below.
RecoveryCodeCard::RecoveryCodeCard(Options options, QWidget* parent)
    : AuthCard(QStringLiteral("// Wiederherstellungs-Code"), {}, parent), options_(std::move(options)) {
    QVBoxLayout* col = column();

    // The widgets here are created without a parent and get one when they join the layout.
    codeBox_ = new ui::PlainLabel(options_.code);
    QFont codeFont = AppTheme::baseFont(22, QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    codeBox_->setFont(codeFont);
    codeBox_->setAlignment(Qt::AlignCenter);
    codeBox_->setWordWrap(true);
    codeBox_->setTextFormat(Qt::PlainText);
    codeBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeBox_->setAccessibleName(spokenCode(options_.code));
    // The first arg() call fills %1 to %3 together, and the second fills the remaining %4 with the
    // rounded radius.
    codeBox_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: %4px; padding: 18px 12px; }")
                                .arg(QColor::fromRgba(colors::page).name(), QColor::fromRgba(colors::orange).name(),
                                     cssColor(withOpacity(colors::orange, 0.5)))
                                .arg(qRound(AppShape::controlRadius())));
    col->addWidget(codeBox_);
    col->addSpacing(12);

    copyButton_ = new QPushButton;
    AppTheme::setButtonStyle(copyButton_, ButtonStyle::Text);
    copyButton_->setAccessibleName(QStringLiteral("Code kopieren"));
    copyButton_->setIconSize(QSize(18, 18));
    copyButton_->setMinimumHeight(AppTheme::minTouchTarget());
    connect(copyButton_, &QPushButton::clicked, this,
            [this] { startDetached(copy(), QStringLiteral("copying the recovery code")); });
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    copyRow->addWidget(copyButton_);
    col->addLayout(copyRow);
    col->addSpacing(8);

    auto* warning = new SpacedText(QStringLiteral(
        "<p style=\"line-height:140%\">Dieser Code wird nur EINMAL angezeigt. Bewahre ihn sicher auf — er ist deine "
        "einzige Möglichkeit, dein Konto ohne Passwort wiederherzustellen.</p>"));
    ui::markOwnMarkup(warning);
    warning->setWordWrap(true);
    applyTextStyle(warning, TextStyle{colors::grey, 13, QFont::Normal});
    col->addWidget(warning);
    col->addSpacing(16);

    // One node for screen readers: the check box carries the text and the ticked state; the
    // text wraps beside it, and a press on it ticks the box.
    confirm_ = new QCheckBox;
    confirm_->setMinimumHeight(AppTheme::minTouchTarget());
    confirmText_ = new TickText(QStringLiteral("Ich habe den Code sicher gespeichert"), confirm_);
    confirmText_->setMinimumHeight(AppTheme::minTouchTarget());
    confirmText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(confirm_, &QCheckBox::toggled, this, [this](bool on) {
        // A toggle during busy leaves confirmed_ alone, and the next refresh() sets the box back
        // to it.
        if (options_.busy) {
            return;
        }
        confirmed_ = on;
        refresh();
    });
    auto* confirmRow = new QHBoxLayout;
    confirmRow->setSpacing(8);
    confirmRow->addWidget(confirm_, 0, Qt::AlignTop);
    confirmRow->addWidget(confirmText_, 1);
    col->addLayout(confirmRow);

    errorGap_ = gap(16);
    col->addWidget(errorGap_);
    error_ = new AuthErrorText(options_.error.value_or(QString()));
    col->addWidget(error_);
    col->addSpacing(24);

    // Starts without an action; the refresh() below supplies one if the state allows it.
    continue_ = new AuthPrimaryButton(options_.continueLabel, options_.continueLoadingLabel, options_.busy, {});
    col->addWidget(continue_);
    refresh();
}

void RecoveryCodeCard::setBusy(bool busy) {
    options_.busy = busy;
    refresh();
}

void RecoveryCodeCard::setError(std::optional<QString> error) {
    options_.error = std::move(error);
    refresh();
}

// Writes the whole state to the widgets and can run any number of times. The constructor calls it
// last, since it touches widgets from every row.
void RecoveryCodeCard::refresh() {
    const bool busy = options_.busy;
    copyButton_->setText(copied_ ? QStringLiteral("Kopiert") : QStringLiteral("Kopieren"));
    copyButton_->setIcon(AppIcons::icon(copied_ ? AppIcon::Check : AppIcon::Copy, colors::orange));
    confirm_->setEnabled(!busy);
    applyTextStyle(confirmText_, TextStyle{busy ? colors::grey : colors::orange, 13, QFont::Normal});
    {
        // Without the blocker a changed tick would send toggled, and its handler would call
        // refresh() again from inside this one.
        const QSignalBlocker block(confirm_);
        confirm_->setChecked(confirmed_);
    }
    errorGap_->setVisible(options_.error.has_value());
    error_->setVisible(options_.error.has_value());
    if (options_.error) {
        error_->setMessage(*options_.error);
    }
    continue_->setLoading(busy);
    // A tick without busy gives the button an action. In the other cases the empty function
    // disables it and removes its glow.
    if (confirmed_ && !busy) {
        continue_->setOnPressed([this] {
            // The state is checked again at the press, and a missing onContinue makes the press do
            // nothing.
            if (confirmed_ && !options_.busy && options_.onContinue) {
                options_.onContinue();
            }
        });
    } else {
        continue_->setOnPressed({});
    }
}

QCoro::Task<void> RecoveryCodeCard::copy() {
    // Turns null if the card is destroyed during the clipboard call; no member may be touched
    // after that.
    QPointer<RecoveryCodeCard> self(this);
    // A local copy keeps the text valid for the call even if the card and its options go away.
    const QString code = options_.code;
    if (!SensitiveClipboard::copy(code, options_.clipboardClearDelay)) {
        co_return;  // a failed write ends the copy before the tick and the snackbar
    }
    // A hidden card shows no tick and no snackbar, although the code has already been written to
    // the clipboard.
    if (!self || !self->isVisible()) {
        co_return;
    }
    copied_ = true;
    refresh();
    emit copiedChanged();
    Snackbar::show(this, QStringLiteral("Wiederherstellungs-Code kopiert"));
}

}  // namespace brenvoly::ui
