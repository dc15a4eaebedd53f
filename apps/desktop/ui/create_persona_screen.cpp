/*
 * Builds a form whose whole display follows from two pieces of state, the name input's text and
 * the chosen colour. Typing a name or clicking a square ends in refresh(), which passes that state
 * on to the preview, the squares and the save button. save() reads the inputs again, hands a new
 * persona to PersonaService through the router's services and then leaves the page. The squares
 * and the preview paint themselves and get their glow from a graphics effect.
 */
#include "desktop/ui/create_persona_screen.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "brenvoly_ui/common/flow_layout.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/models/persona.h"
#include "desktop/services/persona_service.h"
#include "desktop/ui/feature_screen_kit.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
// With no offset the blur spreads evenly to all sides, which makes a shadow look like a glow. A
// widget takes ownership of the effect set on it and deletes the one before, so a fresh effect is
// made for each use and none is shared.
QGraphicsDropShadowEffect* glowOf(QRgb color, QObject* parent) {
    auto* glow = new QGraphicsDropShadowEffect(parent);
    glow->setOffset(0, 0);
    glow->setBlurRadius(18);
    glow->setColor(ui::withOpacity(color, 0.6));
    return glow;
}
}  // namespace

ColourSquare::ColourSquare(std::uint32_t color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
    // The mask drops the alpha byte and the width of 6 keeps leading zeros: 0xFF00AB12 is read out
    // as "Farbe #00AB12".
    setAccessibleName(QStringLiteral("Farbe #") + QStringLiteral("%1").arg(color_ & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
    ui::needsFocusRing(this);
}

void ColourSquare::setChosen(bool chosen) {
    chosen_ = chosen;
    // Setting a null effect removes and deletes the glow installed earlier.
    setGraphicsEffect(chosen ? glowOf(color_, this) : nullptr);
    setAccessibleDescription(chosen ? QStringLiteral("gewählt") : QString());
    update();
}

void ColourSquare::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px pen is centred on the path, so the inset of 1.5 keeps the outer half of the frame
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(chosen_ ? QPen(QColor::fromRgba(colors::white), 3) : Qt::NoPen);
    p.setBrush(QColor::fromRgba(color_));
    p.drawPath(ui::AppShape::rounded(r, ui::AppShape::controlRadius()));
    if (chosen_) {
        p.setPen(QColor::fromRgba(colors::white));
        p.setFont(ui::AppTheme::baseFont(22, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("✓"));
    }
}

PersonaPreview::PersonaPreview(int size, bool framed, QWidget* parent) : QWidget(parent), framed_(framed) {
    setFixedSize(size, size);
}

void PersonaPreview::set(std::uint32_t color, const QString& letter) {
    // Compared before color_ is overwritten, so typing in the name field, which changes the letter
    // alone, keeps the present glow. color_ starts at 0, so the first call with another value
    // installs it.
    if (framed_ && color != color_) setGraphicsEffect(glowOf(color, this));
    color_ = color;
    letter_ = letter;
    setAccessibleName(QStringLiteral("Vorschau ") + letter);
    update();
}

void PersonaPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(framed_ ? QPen(QColor::fromRgba(colors::orange), 2) : QPen(Qt::NoPen));
    p.setBrush(QColor::fromRgba(color_));
    // A tile of 100 px or more gets the larger tile's corners, a smaller one those of a control.
    const qreal radius = width() >= 100 ? ui::AppShape::tileRadius() : ui::AppShape::controlRadius();
    p.drawPath(ui::AppShape::rounded(QRectF(rect()).adjusted(1, 1, -1, -1), radius));
    p.setPen(QColor::fromRgba(colors::white));
    p.setFont(ui::AppTheme::baseFont(height() * 0.4, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, letter_);
}

QString CreatePersonaScreen::previewLetter(const QString& nameInput) {
    if (nameInput.isEmpty()) return QStringLiteral("?");
    // A grapheme can span several UTF-16 units, so an emoji or a letter with a combining accent
    // stays whole where left(1) would cut it. The input is used untrimmed, and upper-casing can
    // lengthen the result: "ß" becomes "SS".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, nameInput);
    const qsizetype end = finder.toNextBoundary();
    return nameInput.left(end > 0 ? end : 1).toUpper();
}

// The inputs, the button and the preview start without a parent and get one from the layouts they
// are added to. The first predefined colour starts as the chosen one, so that list must not be
// empty.
CreatePersonaScreen::CreatePersonaScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      name_(new QLineEdit),
      status_(new QLineEdit),
      save_(makeWideButton(QStringLiteral("Persona speichern"))),
      preview_(new PersonaPreview),
      chosen_(Persona::predefinedColors.front()) {
    setObjectName(QStringLiteral("createPersonaScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Neue Persona"), [this] { router_.go(QStringLiteral("/settings")); }).bar);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addWidget(preview_, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("NAME")));
    name_->setPlaceholderText(QStringLiteral("z.B. Arbeit, Familie, Freunde"));
    name_->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(name_);
    column->addWidget(makeFeatureSectionHeader(QStringLiteral("STATUS")));
    status_->setPlaceholderText(QStringLiteral("z.B. Arbeite..."));
    status_->setAccessibleName(QStringLiteral("Status"));
    column->addWidget(status_);

    column->addWidget(makeFeatureSectionHeader(QStringLiteral("FARBE")));
    auto* palette = new QWidget;
    auto* flow = new ui::FlowLayout(palette, 12, 12);
    for (const std::uint32_t c : Persona::predefinedColors) {
        auto* square = new ColourSquare(c);
        squares_.append(square);
        flow->addWidget(square);
        // The colour is captured by value because the loop variable is gone by the time of a
        // click. refresh() then clears the mark on the square chosen before.
        connect(square, &QAbstractButton::clicked, this, [this, c] {
            chosen_ = c;
            refresh();
        });
    }
    column->addWidget(palette);
    column->addSpacing(16);
    column->addWidget(save_);
    column->addStretch();
    layout->addWidget(makeScrollPage(content), 1);

    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    // Brings the empty form into its first valid state: "?" in the preview, the first colour
    // marked and saving disabled.
    refresh();
}

void CreatePersonaScreen::refresh() {
    preview_->set(chosen_, previewLetter(name_->text()));
    for (ColourSquare* s : squares_) {
        // Touches just the squares whose state differs, since setChosen() builds or drops an
        // effect. Typing a name therefore leaves them alone.
        if (s->chosen() != (s->color() == chosen_)) s->setChosen(s->color() == chosen_);
    }
    save_->setEnabled(!name_->text().trimmed().isEmpty());
}

void CreatePersonaScreen::save() {
    const QString name = name_->text().trimmed();
    // The same rule that enables the button, held here independently of the button's state.
    if (name.isEmpty()) return;
    Persona persona;
    persona.id = QString::number(QDateTime::currentMSecsSinceEpoch());
    persona.name = name;
    persona.color = chosen_;
    persona.statusText = status_->text().trimmed();
    router_.services().get<PersonaService>().addPersona(persona);
    // Goes back to the page beneath if there is one, unlike the back arrow, which heads for
    // /settings directly.
    leavePage(router_, QStringLiteral("/settings"));
}

}  // namespace brenvoly
