// Gallery: the sign-in kit, alone and assembled as the login and recovery screens would.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_link.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_scaffold.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "brenvoly_ui/auth/quenz_signature.h"
#include "brenvoly_ui/auth/recovery_code_card.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Shows the look only, as no click handler is connected. It has no parent yet; loginCard() passes
// it to the password field as its suffix.
QPushButton* passwordToggle() {
    auto* b = new QPushButton;
    b->setIcon(AppIcons::icon(AppIcon::Eye, colors::grey));
    b->setFixedSize(36, 36);
    b->setToolTip(QStringLiteral("Passwort anzeigen"));
    // The button has an icon and no text, so this name is what a screen reader can announce.
    b->setAccessibleName(QStringLiteral("Passwort anzeigen"));
    AppTheme::setButtonStyle(b, ButtonStyle::Icon);
    return b;
}

// Builds the card for two entries: loginScreen() asks for the error line, narrowScreen() for the
// loading button. The widgets are made without a parent and handed to the card as one list.
AuthCard* loginCard(bool withError, bool loading) {
    auto* user = new AuthTextField({.label = QStringLiteral("Benutzername"),
                                    .prefixIcon = AppIcon::Person,
                                    .semanticLabel = QStringLiteral("Benutzername eingeben"),
                                    .autofillHints = {QStringLiteral("username")},
                                    .textInputAction = TextInputAction::Next});
    // Preset text with umlauts, so the picture also shows letters outside ASCII.
    user->lineEdit()->setText(QStringLiteral("jürgen.müller"));
    auto* pass = new AuthTextField({.label = QStringLiteral("Passwort"),
                                    .prefixIcon = AppIcon::Lock,
                                    .semanticLabel = QStringLiteral("Passwort eingeben"),
                                    .obscure = true,
                                    .suffix = passwordToggle(),
                                    .autofillHints = {QStringLiteral("password")}});
    pass->lineEdit()->setText(QStringLiteral("geheim123"));
    // The plain widget in the middle is the gap between the fields. The next line reaches it by
    // index, so a change to this order must change the index too, or a field gets the fixed height
    // of 16.
    QList<QWidget*> children{user, new QWidget, pass};
    children[1]->setFixedHeight(16);
    // The error brings its own gap. With it the list holds seven widgets (field, gap, field, gap,
    // error, gap, button), without it five.
    if (withError) {
        auto* spacer = new QWidget;
        spacer->setFixedHeight(16);
        children << spacer << new AuthErrorText(QStringLiteral("Benutzername oder Passwort falsch"));
    }
    auto* spacer = new QWidget;
    // Half as much again as the other gaps of 16, which sets the button apart from what stands
    // above it.
    spacer->setFixedHeight(24);
    children << spacer
             << new AuthPrimaryButton(QStringLiteral("> Anmelden"), QStringLiteral("Anmeldung läuft"), loading, [] {});
    return new AuthCard(QStringLiteral("// Anmelden"), children);
}

// Puts the card and a row of links into one form widget, since the scaffold takes a single widget
// as content.
QWidget* loginScreen(QWidget* parent) {
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    // Without this the layout's default margins would inset the card and the links within the
    // form.
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(loginCard(true, false));
    col->addSpacing(16);
    // Made without a parent; addLayout() below hands it to the column, and its links become
    // children of the form.
    auto* links = new QHBoxLayout;
    links->addWidget(new AuthLink(QStringLiteral("Konto erstellen"), [] {}));
    // Takes up the free width between the links, pushing one to the left edge and the other to the
    // right.
    links->addStretch(1);
    links->addWidget(new AuthLink(QStringLiteral("Passwort vergessen?"), [] {}));
    col->addLayout(links);
    // The null pointer stands where narrowScreen() passes its back button, so this screen has
    // none.
    return new AuthScaffold(QStringLiteral("brenvoly Anmeldung"), QStringLiteral("// E2E-verschlüsselt"), form, nullptr,
                            parent);
}

// Combines a back button with the loading card; entries() gives it 340 by 560, the smallest window
// in the list.
QWidget* narrowScreen(QWidget* parent) {
    auto* back = new QPushButton;
    back->setIcon(AppIcons::icon(AppIcon::Back, colors::orange));
    // Larger than the 36 by 36 of the password toggle, although both use the icon style.
    back->setFixedSize(44, 44);
    back->setToolTip(QStringLiteral("Zurück"));
    back->setAccessibleName(QStringLiteral("Zurück"));
    AppTheme::setButtonStyle(back, ButtonStyle::Icon);
    return new AuthScaffold(QStringLiteral("brenvoly Registrierung"), QStringLiteral("// E2E-verschlüsselt"),
                            loginCard(false, true), back, parent);
}

// The card as first built: the confirmation is not touched, and neither an error nor the busy
// state is set. Compare recoveryBusy().
QWidget* recoveryFresh(QWidget* parent) {
    auto* card = new RecoveryCodeCard({.code = QStringLiteral("K7QF-2M9X-ZP4D-8WNA"),
                                       .continueLabel = QStringLiteral("> Weiter"),
                                       .continueLoadingLabel = QStringLiteral("Bitte warten"),
                                       .onContinue = [] {}},
                                      parent);
    return card;
}

QWidget* recoveryBusy(QWidget* parent) {
    // Named initialisers must follow the order in which the struct declares its fields, so a new
    // one cannot be added just anywhere.
    auto* card = new RecoveryCodeCard({.code = QStringLiteral("K7QF-2M9X-ZP4D-8WNA"),
                                       .continueLabel = QStringLiteral("Zur Anmeldung"),
                                       .continueLoadingLabel = QStringLiteral("Bitte warten"),
                                       .error = QStringLiteral("Server nicht erreichbar – bitte später erneut versuchen"),
                                       .onContinue = [] {}},
                                      parent);
    // Ticked from code, as no user does it here. The picture then shows a confirmed card that is
    // busy and carries an error at the same time.
    card->confirmation()->setChecked(true);
    card->setBusy(true);
    return card;
}

// The card as the registration shows it, in the sign-in frame of the narrowest window.
QWidget* recoveryInFrame(QWidget* parent) {
    // No parent here, since the scaffold receives the card. This code is 16 characters in one run,
    // while the other entries show 19 with hyphens, so both forms appear in the gallery.
    auto* card = new RecoveryCodeCard({.code = QStringLiteral("442B3816EA024438"),
                                       .continueLabel = QStringLiteral("Weiter"),
                                       .continueLoadingLabel = QStringLiteral("Bitte warten"),
                                       .onContinue = [] {}});
    return new AuthScaffold(QStringLiteral("brenvoly Registrierung"), QStringLiteral("// E2E-verschlüsselt"), card,
                            nullptr, parent);
}

// Lines up the small parts for comparison: the same button idle and loading, one without a
// handler, two links, an error and the signature.
QWidget* buttonsAndLinks(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(12);
    col->addWidget(new AuthPrimaryButton(QStringLiteral("> Anmelden"), QStringLiteral("Anmeldung läuft"), false, [] {}));
    col->addWidget(new AuthPrimaryButton(QStringLiteral("> Anmelden"), QStringLiteral("Anmeldung läuft"), true, [] {}));
    // An empty handler, not a lambda that does nothing: the button can tell the two apart by
    // testing the function. The second link below is given the same.
    col->addWidget(new AuthPrimaryButton(QStringLiteral("Weiter"), QStringLiteral("…"), false, {}));
    auto* links = new QHBoxLayout;
    links->addWidget(new AuthLink(QStringLiteral("Konto erstellen"), [] {}));
    links->addWidget(new AuthLink(QStringLiteral("Deaktiviert"), {}));
    // Keeps both links together on the left, unlike the row in loginScreen(), where the stretch
    // sits between them.
    links->addStretch(1);
    col->addLayout(links);
    col->addWidget(new AuthErrorText(QStringLiteral("Die Passwörter stimmen nicht überein")));
    col->addWidget(new QuenzSignature);
    return w;
}

// Shows the text field in three states: empty, filled with the focus, and disabled with text.
QWidget* fields(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(12);
    col->addWidget(new AuthTextField({.label = QStringLiteral("Benutzername"),
                                      .prefixIcon = AppIcon::Person,
                                      .semanticLabel = QStringLiteral("Benutzername eingeben")}));
    auto* focused = new AuthTextField({.label = QStringLiteral("Wiederherstellungs-Code"),
                                       .prefixIcon = AppIcon::Key,
                                       .semanticLabel = QStringLiteral("Wiederherstellungs-Code eingeben"),
                                       .textCapitalization = TextCapitalization::Characters});
    focused->lineEdit()->setText(QStringLiteral("K7QF-2M9X"));
    col->addWidget(focused);
    auto* disabled = new AuthTextField({.label = QStringLiteral("Passwort"),
                                        .prefixIcon = AppIcon::Lock,
                                        .semanticLabel = QStringLiteral("Passwort eingeben"),
                                        .obscure = true,
                                        .enabled = false});
    // Setting text from code works on a disabled field too, as only user input is blocked.
    disabled->lineEdit()->setText(QStringLiteral("geheim"));
    col->addWidget(disabled);
    // Comes after the fields have joined the layout of w, so the focus is requested within the
    // window that will be shown and not for a loose field.
    focused->lineEdit()->setFocus();
    return w;
}

// Each entry holds a function and no widget, so building this list creates no QWidget, which would
// need a QApplication first. The framed screens give a full size; the loose parts leave it empty
// and pass 400 in the field after it.
QList<GalleryEntry> entries() {
    return {
        {QStringLiteral("login_screen"), loginScreen, QSize(720, 820)},
        {QStringLiteral("narrow_scaffold_loading"), narrowScreen, QSize(340, 560)},
        {QStringLiteral("recovery_code_card"), recoveryFresh, {}, 400},
        {QStringLiteral("recovery_code_card_busy_error"), recoveryBusy, {}, 400},
        {QStringLiteral("recovery_code_in_narrow_frame"), recoveryInFrame, QSize(800, 760)},
        {QStringLiteral("buttons_links_errors"), buttonsAndLinks, {}, 400},
        {QStringLiteral("text_fields"), fields, {}, 400},
    };
}

}  // namespace

// Stands outside the unnamed namespace but can still name entries(), which is visible throughout
// this source file.
BRENVOLY_GALLERY_AREA("auth", entries);
