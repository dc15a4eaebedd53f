/*
 * Shows a page with three tabs for confirming contacts by code or by a simultaneous tap, and for
 * listing the confirmed ones. The screen keeps one tab alive at a time, building it on selection
 * and deleting the one that was left. The code and shake tabs run coroutines that set state
 * fields, call refresh() to redraw from them, await the service and then redraw with the answer.
 * Since a tab can be deleted during such a wait, they hold a QPointer to themselves and return
 * once it is null. The contacts tab instead rebuilds when the watched service reports a change.
 */
#include "desktop/ui/real_contact_screen.h"

#include <QHBoxLayout>
#include <qcoro/qcorotimer.h>

#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/real_contact_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/real_contact_list.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
QLabel* spinnerLine(const QString& text) {
    auto* label = ui::makeLabel(busyGlyph() + QStringLiteral("  ") + text, ui::AppTheme::bodyMedium().withColor(colors::grey));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* outcomeLabel(const QString& text, QRgb color) {
    auto* label = ui::makeLabel(text, ui::AppTheme::bodyMedium().withColor(color), true);
    label->setAlignment(Qt::AlignCenter);
    // Appends to the style sheet the label already has, so the text style set by makeLabel is
    // kept. One colour serves text and border, and at a tenth of its opacity the background.
    label->setStyleSheet(label->styleSheet() + QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 12px; padding: 16px; }")
                                                   .arg(ui::cssColor(ui::withOpacity(color, 0.1)), ui::cssRgb(color)));
    return label;
}
}  // namespace

// ---- QR code tab --------------------------------------------------------------------------------

QrCodeTab::QrCodeTab(RealContactService& service, RealContactTimings timings, QWidget* parent)
    : QWidget(parent),
      service_(service),
      timings_(timings),
      entry_(new QLineEdit),
      counter_(ui::makeLabel(QString(), ui::AppTheme::labelSmall())),
      newCode_(makeWideButton(QStringLiteral("⟳  Neuen Code"))),
      pair_(new QPushButton(QStringLiteral("Koppeln"))),
      errorBox_(ui::makeLabel(QString(), ui::AppTheme::bodyMedium().withColor(colors::red), true)),
      spinner_(spinnerLine(QStringLiteral("Code wird generiert..."))),
      codeBlock_(new QWidget),
      codeLabel_(new ui::ElidedLabel),
      qr_(new ui::QrCodeView(QString(), ui::QrCodeView::Options{200, 10, Qt::black})) {
    setObjectName(QStringLiteral("qrCodeTab"));
    auto* column = new QVBoxLayout(this);
    // The widgets from the initializer list have no parent yet; they get one as they are added to
    // these layouts.
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    column->addWidget(ui::makeLabel(QStringLiteral("QR-Code Pairing"), ui::AppTheme::headlineSmall()));
    column->addWidget(ui::makeLabel(
        QStringLiteral("Zeige deinen QR-Code oder gib einen Code manuell ein, um einen realen Kontakt zu bestätigen."),
        ui::AppTheme::bodyMedium().withColor(colors::grey), true));
    errorBox_->setObjectName(QStringLiteral("pairingError"));
    errorBox_->setStyleSheet(errorBox_->styleSheet() + QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; padding: 10px; }")
                                                           .arg(ui::cssColor(ui::withOpacity(colors::red, 0.1)), ui::cssRgb(colors::red)));
    column->addWidget(errorBox_);
    column->addWidget(spinner_);

    // QR code, code text and both hints sit in one widget, so refresh() can show or hide them
    // together.
    auto* block = new QVBoxLayout(codeBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    block->addWidget(qr_, 0, Qt::AlignHCenter);
    // The server's code in one line, cut with "…" where the window is narrower than it.
    ui::applyTextStyle(codeLabel_, ui::AppTheme::headlineLarge().withColor(colors::cyan).withWeight(QFont::Bold));
    codeLabel_->setObjectName(QStringLiteral("pairingCode"));
    codeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Works on a copy of the label's current font, so it has to follow applyTextStyle; only the
    // letter spacing is changed.
    QFont wide = codeLabel_->font();
    wide.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    codeLabel_->setFont(wide);
    codeLabel_->setAlignment(Qt::AlignCenter);
    block->addWidget(codeLabel_);
    auto* share = ui::makeLabel(QStringLiteral("Teile diesen Code mit deinem Kontakt"), ui::AppTheme::bodyMedium());
    share->setAlignment(Qt::AlignCenter);
    auto* valid = ui::makeLabel(QStringLiteral("Gültig für 5 Minuten"), ui::AppTheme::labelSmall());
    valid->setAlignment(Qt::AlignCenter);
    block->addWidget(share);
    block->addWidget(valid);
    column->addWidget(codeBlock_);
    newCode_->setAccessibleName(QStringLiteral("Neuen Code"));
    column->addWidget(newCode_);

    auto* manual = new QWidget;
    auto* manualColumn = new QVBoxLayout(manual);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->addWidget(ui::makeLabel(QStringLiteral("⌨  Code manuell eingeben"), ui::AppTheme::labelLarge()));
    auto* entryRow = new QHBoxLayout;
    entry_->setObjectName(QStringLiteral("pairingEntry"));
    // Also cuts longer pasted text. The limit belongs with the "/6" in the counter texts below,
    // and both must change together.
    entry_->setMaxLength(6);
    entry_->setPlaceholderText(QStringLiteral("z.B. ABC123"));
    entry_->setAccessibleName(QStringLiteral("Code manuell eingeben"));
    // Only a hint to input methods; a hardware keyboard can still enter lower case, and
    // _pairWithCode does the actual conversion.
    entry_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    entryRow->addWidget(entry_, 1);
    ui::AppTheme::setButtonStyle(pair_, ui::ButtonStyle::Filled);
    pair_->setMinimumHeight(40);
    entryRow->addWidget(pair_);
    manualColumn->addLayout(entryRow);
    counter_->setAlignment(Qt::AlignRight);
    manualColumn->addWidget(counter_);
    column->addWidget(new ui::GlassPanel(manual, {.innerSpacing = QMargins(16, 16, 16, 16)}));
    column->addStretch();

    // Fires once per start. _generateCode starts it again after each code it receives, so the next
    // period counts from the answer and not from the request.
    refresh_.setSingleShot(true);
    connect(&refresh_, &QTimer::timeout, this, [this] { startDetached(_generateCode(), QStringLiteral("renewing the pairing code")); });
    connect(newCode_, &QPushButton::clicked, this, [this] { startDetached(_generateCode(), QStringLiteral("requesting a pairing code")); });
    connect(pair_, &QPushButton::clicked, this, [this] { startDetached(_pairWithCode(entry_->text()), QStringLiteral("pairing")); });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { startDetached(_pairWithCode(entry_->text()), QStringLiteral("pairing")); });
    // Counts the raw entry, surrounding spaces included, although _pairWithCode trims them before
    // sending.
    connect(entry_, &QLineEdit::textChanged, this, [this](const QString& t) { counter_->setText(QStringLiteral("%1/6").arg(t.size())); });
    // Set by hand because textChanged has not fired yet for the untouched entry.
    counter_->setText(QStringLiteral("0/6"));
    refresh();
    // A QCoro task runs at once up to its first suspension, so the start of _generateCode executes
    // inside this constructor. It therefore comes last, when widgets, layouts and connections are
    // in place.
    startDetached(_generateCode(), QStringLiteral("requesting a pairing code"));
}

// Brings the widgets in line with busy_, error_ and code_, and changes none of the three. Whoever
// sets one of them has to call this afterwards, or the change stays invisible.
void QrCodeTab::refresh() {
    // "Neuen Code" is off while a request runs: pressed by key, it takes the focus back after.
    focus_.record(this);
    // The server's error text, as far as the box shows it.
    const QString error = boundedText(error_.value_or(QString()), kShownTextMaxUnits);
    errorBox_->setText(QStringLiteral("⚠  ") + error);
    errorBox_->setAccessibleName(error);
    errorBox_->setVisible(error_.has_value());
    spinner_->setVisible(busy_);
    // While a request runs the spinner takes the block's place; after a failed code request code_
    // is empty and the block stays hidden.
    codeBlock_->setVisible(!busy_ && code_.has_value());
    // Pairing also refreshes, with the code unchanged, so the QR view is given a text only when it
    // differs. Without a code it keeps its old text inside the hidden block.
    if (code_ && qr_->text() != *code_) qr_->setText(*code_);
    codeLabel_->setFullText(boundedText(code_.value_or(QString()), kShownLineMaxUnits));
    newCode_->setEnabled(!busy_);
    focus_.restore(this);
}

// Requests a new code, from the constructor, the button or the timer. The old code is hidden while
// waiting, and the answer replaces it even when it is empty, so a failed request leaves no earlier
// code on show.
QCoro::Task<void> QrCodeTab::_generateCode() {
    // Taken before the wait: it turns null when the tab is deleted meanwhile, and no member may be
    // touched after that.
    QPointer<QrCodeTab> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    const std::optional<QString> answer = co_await service_.generatePairingCode();
    if (!self) co_return;
    code_ = answer;
    busy_ = false;
    // The error box appears only if the service gives a reason; without one a failure just leaves
    // the code block hidden.
    if (!answer && service_.error()) error_ = service_.error();
    refresh();
    // Starting a running timer restarts it, so a code requested by button gets a full period. A
    // failed request does not start the timer.
    if (answer) refresh_.start(timings_.codeRefresh);
}

// Sends the entered code, trimmed and in upper case: " ab12 " goes out as "AB12". An entry of
// blanks alone returns before any state changes. The tab's own code is left untouched, so it is
// shown again once the request ends.
QCoro::Task<void> QrCodeTab::_pairWithCode(QString text) {
    const QString code = text.trimmed().toUpper();
    if (code.isEmpty()) co_return;
    QPointer<QrCodeTab> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    const std::optional<QString> contact = co_await service_.pairWithCode(code);
    if (!self) co_return;
    busy_ = false;
    refresh();
    if (!contact) {
        // Unlike a failed code request, a failed pairing has a fallback text, so the user gets a
        // message in any case. The entry keeps its text for another try.
        error_ = service_.error().value_or(QStringLiteral("Fehler beim Koppeln"));
        refresh();
        co_return;
    }
    ui::Snackbar::show(this, QStringLiteral("Kontakt mit %1 bestätigt!").arg(*contact), ui::Snackbar::kLong, colors::green);
    // Cleared only after success; textChanged then sets the counter back to "0/6".
    entry_->clear();
}

// ---- Shake tab ------------------------------------------------------------------------------------

ShakeTab::ShakeTab(RealContactService& service, RealContactTimings timings, QWidget* parent)
    : QWidget(parent), service_(service), timings_(timings), host_(new QVBoxLayout), button_(makeWideButton(QStringLiteral("🤝  Gemeinsam schütteln"))) {
    setObjectName(QStringLiteral("shakeTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    column->addWidget(ui::makeLabel(QStringLiteral("Shake-to-Connect"), ui::AppTheme::headlineSmall()));
    auto* intro = ui::makeLabel(
        QStringLiteral("Beide Nutzer tippen gleichzeitig auf den Button. Ein zufälliger Code wird erzeugt und abgeglichen."),
        ui::AppTheme::bodyMedium().withColor(colors::grey), true);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);
    column->addStretch();
    column->addLayout(host_);
    column->addStretch();
    button_->setAccessibleName(QStringLiteral("Gemeinsam schütteln"));
    column->addWidget(button_);
    // One pass takes 300 ms from 0.8 to 1.2, which for the 160 pixel target means 128 to 192
    // pixels. The elastic curve swings past its end values on the way, so sizes briefly leave that
    // range.
    shakeController_.setDuration(300);
    shakeController_.setStartValue(0.8);
    shakeController_.setEndValue(1.2);
    shakeController_.setEasingCurve(QEasingCurve::InOutElastic);
    connect(&shakeController_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scale_ = v.toReal();
        // refresh() leaves at most one of target_ and outcome_ set, and neither during the
        // countdown or while connecting; a frame then only stores scale_.
        if (target_) target_->setFixedSize(qRound(160 * scale_), qRound(160 * scale_));
        // A minimum width lets the box grow beyond its text: 280 * 1.2 = 336 pixels at the end
        // value. Failure messages do not pulse.
        if (outcome_ && success_) outcome_->setMinimumWidth(qRound(280 * scale_));
    });
    connect(button_, &QPushButton::clicked, this, [this] { startDetached(_startShakeConnect(), QStringLiteral("shake connect")); });
    refresh();
}

// Builds a new view for the current state, checked in this order: counting, connecting, no message
// yet, outcome. _startShakeConnect ends each completed run with a message, so the tap target is
// shown only before the first run, and later ones start from the button.
void ShakeTab::refresh() {
    focus_.record(this);
    // Both point into the view that is about to be replaced. They are cleared first, so the
    // animation handler cannot reach a widget that is gone.
    target_ = nullptr;
    outcome_ = nullptr;
    QWidget* view = nullptr;
    if (counting_) {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        auto* number = ui::makeLabel(QString::number(countdown_), ui::AppTheme::headlineLarge().withSize(96).withColor(colors::cyan));
        number->setObjectName(QStringLiteral("countdown"));
        number->setAlignment(Qt::AlignCenter);
        auto* now = ui::makeLabel(QStringLiteral("Schüttle jetzt!"), ui::AppTheme::bodyLarge());
        now->setAlignment(Qt::AlignCenter);
        col->addWidget(number);
        col->addWidget(now);
        view = box;
    } else if (connecting_) {
        view = spinnerLine(QStringLiteral("Verbinde..."));
    } else if (!message_) {
        target_ = new TapArea;
        target_->setObjectName(QStringLiteral("shakeTarget"));
        target_->setAccessibleName(QStringLiteral("Hier tippen!"));
        // Without this attribute a plain QWidget subclass does not paint the background and border
        // of its style sheet. The selector names the object, so the labels inside do not get the
        // border too.
        target_->setAttribute(Qt::WA_StyledBackground, true);
        target_->setStyleSheet(QStringLiteral("QWidget#shakeTarget { background: %1; border: 2px solid %2; border-radius: 16px; }")
                                   .arg(ui::cssColor(ui::withOpacity(colors::orange, 0.12)), ui::cssRgb(colors::orange)));
        // Uses the stored scale, so a newly built target has the size that the animation last
        // gave.
        target_->setFixedSize(qRound(160 * scale_), qRound(160 * scale_));
        auto* col = new QVBoxLayout(target_);
        auto* hand = ui::makeLabel(QStringLiteral("🤝"), ui::AppTheme::headlineLarge().withSize(48));
        auto* tap = ui::makeLabel(QStringLiteral("Hier tippen!"), ui::AppTheme::labelLarge());
        for (QLabel* l : {hand, tap}) {
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l);
        }
        connect(target_, &TapArea::tapped, this, [this] { startDetached(_startShakeConnect(), QStringLiteral("shake connect")); });
        auto* wrap = new QWidget;
        auto* row = new QHBoxLayout(wrap);
        row->addStretch();
        row->addWidget(target_);
        row->addStretch();
        view = wrap;
    } else {
        outcome_ = outcomeLabel((success_ ? QStringLiteral("🤝  ") : QStringLiteral("⚠  ")) + *message_, success_ ? colors::green : colors::red);
        outcome_->setObjectName(QStringLiteral("shakeOutcome"));
        outcome_->setAccessibleName(*message_);
        view = outcome_;
    }
    // Each branch above has set view. After a tap this line is reached from within the old
    // target's own tapped signal, since the coroutine starts at once.
    replaceWidget(host_, view_, view);
    // During a run the button is hidden and the tap target is gone as well, so neither can start a
    // second countdown beside the first.
    button_->setVisible(!counting_ && !connecting_);
    focus_.restore(this);
}

void ShakeTab::runPulse(bool repeat) {
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.8. A
    // loop count of -1 runs until stop() is called.
    shakeController_.stop();
    shakeController_.setLoopCount(repeat ? -1 : 1);
    shakeController_.setDirection(QAbstractAnimation::Forward);
    shakeController_.start();
}

// Runs one attempt: countdown, exchange with the service, outcome. The flags move from counting_
// to connecting_ to neither, with a refresh() after each change, and the earlier outcome is
// cleared at the start.
QCoro::Task<void> ShakeTab::_startShakeConnect() {
    QPointer<ShakeTab> self(this);
    counting_ = true;
    countdown_ = 3;
    message_.reset();
    success_ = false;
    refresh();
    for (int n = 3; n >= 1; --n) {
        // Covers the wait of the previous step; the check after the loop covers the last one.
        // Together the three steps last three times countdownStep.
        if (!self) co_return;
        countdown_ = n;
        refresh();
        runPulse(false);
        co_await QCoro::sleepFor(timings_.countdownStep);
    }
    if (!self) co_return;
    counting_ = false;
    connecting_ = true;
    refresh();
    // The hash is generated only now, after the countdown, and not when the button is pressed.
    const std::optional<ShakeResult> answer = co_await service_.shakeConnect(service_.generateGestureHash());
    if (!self) co_return;
    connecting_ = false;
    // An empty answer means that the request itself failed and shows the service's error. An
    // answer without a match is a normal result with a message of its own.
    if (!answer) {
        success_ = false;
        message_ = service_.error().value_or(QStringLiteral("Verbindungsfehler"));
    } else if (answer->matched) {
        success_ = true;
        message_ = QStringLiteral("Kontakt mit %1 bestätigt!").arg(answer->contactUsername.value_or(QStringLiteral("unbekannt")));
    } else {
        success_ = false;
        message_ = QStringLiteral("Kein Match gefunden. Bitte versucht es gleichzeitig.");
    }
    // Has to come before the pulse, because it creates the outcome box that the animation widens.
    refresh();
    if (success_) {
        // The box pulses, then rests at its largest scale.
        runPulse(true);
        co_await QCoro::sleepFor(timings_.pulse);
        // The tab may have been left during the pulse, and shakeController_ would be gone with it.
        if (!self) co_return;
        shakeController_.stop();
        scale_ = 1.2;
    }
}

// ---- Contacts tab ---------------------------------------------------------------------------------

QString ContactsListTab::methodMark(const QString& method) {
    // Also used by the list model for each row. The comparison is exact, so "QR" in capitals or an
    // unknown method gets the check mark.
    if (method == QLatin1String("qr")) return QStringLiteral("📷");
    if (method == QLatin1String("shake")) return QStringLiteral("🤝");
    return QStringLiteral("✓");
}

ContactsListTab::ContactsListTab(AppRouter& router, QWidget* parent)
    : QWidget(parent), service_(router.services().watch<RealContactService>(this, [this] { rebuild(); })), host_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("contactsListTab"));
    host_->setContentsMargins(0, 0, 0, 0);
    // Shows the state the service has now; the callback given to watch handles later changes.
    rebuild();
}

// Returns the bounded names as the rows show them, in row order, and an empty list while the
// spinner or the empty page is up.
QStringList ContactsListTab::shownContacts() const {
    QStringList out;
    if (list_) {
        for (const RealContactRow& r : list_->contactModel().rows()) out.append(r.name);
    }
    return out;
}

QStringList ContactsListTab::shownMarks() const {
    QStringList out;
    if (list_) {
        for (const RealContactRow& r : list_->contactModel().rows()) out.append(r.mark);
    }
    return out;
}

// Updates the page after a change in the service. An existing list is kept as long as there are
// contacts, so it holds its current entry and scroll position; in other cases the body is built
// anew as spinner, list or empty page.
void ContactsListTab::rebuild() {
    const QList<RealContact> contacts = service_.contacts();
    // arg() applies to the last literal only, so a "%1" inside the badge text would not be
    // replaced.
    const QString headerText = service_.contactBadge() + QStringLiteral("  ") + QStringLiteral("%1 reale Kontakte").arg(contacts.size());
    if (list_ && !contacts.isEmpty()) {
        // The list shown takes the new contacts: the focus stays on its contact.
        header_->setText(headerText);
        list_->setContacts(contacts);
        return;
    }
    // These point into the old body and are cleared before it is replaced. The accessors above and
    // the next rebuild() take a null list_ to mean that no list is shown.
    header_ = nullptr;
    list_ = nullptr;
    emptyShown_ = false;
    QWidget* body = nullptr;
    // The spinner appears only when there is nothing to show yet; contacts already known stay
    // visible while they are loaded again.
    if (service_.isLoading() && contacts.isEmpty()) {
        body = spinnerLine(QString());
    } else if (!contacts.isEmpty()) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 16, 0, 0);
        column->setSpacing(6);
        header_ = ui::makeLabel(headerText, ui::AppTheme::labelLarge().withColor(colors::green));
        header_->setObjectName(QStringLiteral("realContactsHeader"));
        header_->setContentsMargins(24, 0, 24, 0);
        column->addWidget(header_);
        // One painted row per contact: the list costs what its data costs.
        list_ = new RealContactList;
        list_->setContacts(contacts);
        column->addWidget(list_, 1);
        body = page;
    } else {
        emptyShown_ = true;
        auto* empty = new QWidget;
        auto* column = new QVBoxLayout(empty);
        column->addStretch();
        auto* hand = ui::makeLabel(QStringLiteral("🤝"), ui::AppTheme::headlineLarge().withSize(48).withColor(colors::grey));
        auto* none = ui::makeLabel(QStringLiteral("Noch keine realen Kontakte"), ui::AppTheme::bodyLarge().withColor(colors::grey));
        none->setObjectName(QStringLiteral("realContactsEmpty"));
        auto* hint = ui::makeLabel(QStringLiteral("Bestätige Kontakte per QR-Code oder Schütteln"), ui::AppTheme::bodySmall());
        for (QLabel* l : {hand, none, hint}) {
            l->setAlignment(Qt::AlignCenter);
            column->addWidget(l);
        }
        column->addStretch();
        body = empty;
    }
    replaceWidget(host_, body_, body);
}

// ---- Screen ---------------------------------------------------------------------------------------

RealContactScreen::RealContactScreen(AppRouter& router, RealContactTimings timings, QWidget* parent)
    : QWidget(parent), router_(router), timings_(timings), tabs_(new QTabBar), host_(new QVBoxLayout) {
    setObjectName(QStringLiteral("realContactScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Realer Kontakt"), [this] { leavePage(router_); }).bar);
    tabs_->setObjectName(QStringLiteral("realContactTabs"));
    tabs_->setAccessibleName(QStringLiteral("Realer Kontakt"));
    tabs_->addTab(QStringLiteral("QR-Code"));
    tabs_->addTab(QStringLiteral("Schütteln"));
    tabs_->addTab(QStringLiteral("Meine Kontakte"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    // Both places of %2 get the second argument, so the selected tab's text and underline share
    // one colour.
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 10px 18px; border: none; "
                                        "border-bottom: 2px solid transparent; } QTabBar::tab:selected { color: %2; "
                                        "border-bottom: 2px solid %2; }")
                             .arg(ui::cssRgb(colors::grey), ui::cssRgb(colors::orange)));
    layout->addWidget(tabs_);
    layout->addLayout(host_, 1);
    // Connected after the tabs were added, because QTabBar already emits currentChanged when the
    // first tab becomes current. That signal finds no receiver, hence the explicit showTab(0)
    // below.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
    showTab(0);
    // After the first frame: the list, once, without waiting.
    QTimer::singleShot(0, this, [this] {
        // The service is passed as a parameter and not captured: the lambda object is gone after
        // this statement, while the suspended coroutine keeps its parameters. It uses nothing of
        // the screen, so loading can go on after the page is closed.
        startDetached([](RealContactService& s) -> QCoro::Task<void> { co_await s.loadContacts(); }(router_.services().get<RealContactService>()),
                      QStringLiteral("loading real contacts"));
    });
}

// Replaces the shown tab with a new one, so nothing typed or shown in a tab survives a switch.
// Coming back to the first tab builds a new QrCodeTab, whose constructor requests another code.
void RealContactScreen::showTab(int index) {
    // The tab that was left goes at once: its timer stops, and its running work ends at its
    // next step.
    if (tab_) {
        host_->removeWidget(tab_);
        // Deleted at once and not through deleteLater: the QPointers held by the tab's waiting
        // coroutines turn null here, before the next tab exists.
        delete tab_.data();
    }
    RealContactService& service = router_.services().get<RealContactService>();
    // Index 2 and any other value, such as the -1 of an empty tab bar, lead to the contacts list.
    if (index == 0) tab_ = new QrCodeTab(service, timings_);
    else if (index == 1) tab_ = new ShakeTab(service, timings_);
    else tab_ = new ContactsListTab(router_);
    host_->addWidget(tab_);
}

}  // namespace brenvoly
