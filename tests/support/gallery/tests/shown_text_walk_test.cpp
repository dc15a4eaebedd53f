// Walks every gallery component and screen and fails on a text it shows that a screen reader
// cannot read. Every widget in view is painted once more, on its own, onto a device whose paint
// engine keeps each piece of text drawn (labels, buttons and fields as much as the rows and
// badges our widgets paint themselves, style sheets and rich text included). A piece counts as
// readable when it is part of an accessible text (a name, a description, a value or the text of a
// text interface) of the element that shows it or of the elements around it: those below it (the
// entries and parts it paints) and those above it up to the first one with a name (the control or
// group it belongs to). A text named only somewhere else in the window is not read where it shows.
// A wrapped line is part of a longer text, an elided text is read by its part before the "…", and
// the comparison ignores case and how white space is laid out.
//
// What the tree leaves out on purpose is left out here as well: widgets that are hidden, and what
// lies under an open dialog (only the dialog is in reach then, as in the keyboard walk).
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTextItem>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly;
using namespace brenvoly::gallery;

namespace {

// Pieces that carry no meaning of their own, by exact value, each with the reason a screen reader
// loses nothing without it.
const QHash<QString, QString>& meaninglessPieces() {
    static const QHash<QString, QString> pieces = {
        {QStringLiteral(">_"), QStringLiteral("the logo of the sign-in screens, a picture of a prompt; the brand word "
                                              "beside it is read as the heading")},
        {QStringLiteral("♥"), QStringLiteral("the heart of the signature line, read out as the word \"Liebe\"")},
    };
    return pieces;
}

// Icons drawn as a glyph on an element that has a name of its own (a button, a mark): the name
// says what the icon stands for ("⋮" is "Menü", "🔥" on a reaction button "Burn").
const QSet<QString>& iconGlyphs() {
    static const QSet<QString> glyphs = {
        QStringLiteral("⋮"), QStringLiteral("✕"), QStringLiteral("⇪"), QStringLiteral("⧉"), QStringLiteral("⟳"),
        QStringLiteral("+"), QStringLiteral("✓"), QStringLiteral("✔"), QStringLiteral("⚠"), QStringLiteral("🤝"),
        QStringLiteral("💀"), QStringLiteral("⚡"), QStringLiteral("🔥"), QStringLiteral("👁"),  // the reactions
    };
    return glyphs;
}

// Marks of the terminal look in front of a text, followed by a blank: the section heading's "//",
// the primary action's prompt ">", the error's "!" and the "+" of an entry that adds something.
// The tree reads the text after them (an error as "Fehler: ...", a heading by its role).
const QStringList& leadingMarks() {
    static const QStringList marks = {QStringLiteral("//"), QStringLiteral(">"), QStringLiteral("!"), QStringLiteral("+")};
    return marks;
}

struct ShownText {
    QString text;
    QPointer<QWidget> widget;
};

// Keeps every piece of text painted through it that falls inside the region the widget shows.
class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QWidget* painting = nullptr;  // the widget being rendered
    QRegion shownRegion;          // the part of it in view, in its own coordinates
    QList<ShownText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // One item is one run of one font: an emoji beside letters comes as an item of its own.
        const QString text = item.text();
        QPainter* painter = this->painter();
        const QTransform to = painter->combinedTransform();
        const QRectF where(p.x(), p.y() - item.ascent(), qMax<qreal>(item.width(), 1), item.ascent() + item.descent());
        QRectF inView = to.mapRect(where);
        if (painter->hasClipping()) {
            inView &= to.mapRect(painter->clipBoundingRect());
        }
        // The clip that QWidget::render sets for the widget's own painting.
        if (!systemClip().isEmpty() && !systemClip().boundingRect().intersects(inView.toAlignedRect())) return;
        if (!text.trimmed().isEmpty() && !inView.isEmpty() && shownRegion.intersects(inView.toAlignedRect())) {
            texts.append({text, painting});
        }
    }
};

class TextRecordingDevice : public QPaintDevice {
public:
    TextRecordingDevice(QSize size, int dpi) : size_(size), dpi_(dpi) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    TextRecordingEngine& engine() const { return engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / (dpi_ * 10);
        case PdmHeightMM: return size_.height() * 254 / (dpi_ * 10);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return dpi_;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    int dpi_;
    mutable TextRecordingEngine engine_;
};

// What a comparison looks at: no white space (lines wrap, a code is read out with blanks between its
// characters), no soft hyphens, case folded ("ß" as "ss", as an upper-case text shows it).
QString normalised(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace() && c != QChar(0x00AD)) out += c;
    }
    return out.toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

QAccessibleInterface* interfaceOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface && !iface->isValid()) {
        // Qt's cache can still hold the interface of a widget that lived at this address before.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        iface = QAccessible::queryAccessibleInterface(w);
    }
    return iface;
}

// Texts as one haystack to search: each normalised, kept apart from the next.
void addReadable(QString& readable, const QString& text) {
    if (!text.trimmed().isEmpty()) readable += normalised(text) + QChar(0x0001);
}

// The accessible texts of one element of the tree: its name, description, value and the text of
// its text interface.
void addTextsOf(QString& readable, QAccessibleInterface* iface) {
    addReadable(readable, iface->text(QAccessible::Name));
    addReadable(readable, iface->text(QAccessible::Description));
    addReadable(readable, iface->text(QAccessible::Value));
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        addReadable(readable, text->text(0, text->characterCount()));
    }
}

// The accessible texts of `root` and of the elements below it, down to `maxDepth` levels.
QString readableTexts(QAccessibleInterface* root, int maxDepth = 60) {
    QString all;
    QSet<QAccessibleInterface*> seen;
    QList<QPair<QAccessibleInterface*, int>> todo{{root, 0}};
    while (!todo.isEmpty() && seen.size() < 20000) {
        auto [iface, depth] = todo.takeLast();
        if (!iface || !iface->isValid() || seen.contains(iface) || depth > maxDepth) continue;
        seen.insert(iface);
        addTextsOf(all, iface);
        const int n = iface->childCount();
        for (int i = 0; i < n && i < 5000; ++i) {
            todo.append({iface->child(i), depth + 1});
        }
    }
    return all;
}

// The widget that stands for `w` in the tree: a scroll area's viewport paints for the area, whose
// element holds what the viewport shows (the rows of a list, the entries painted on it).
QWidget* elementWidget(QWidget* w) {
    auto* area = w ? qobject_cast<QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w ? area : w;
}

// What a screen reader reads on the element that painted a piece and around it: the element, the
// elements below it (its entries, cells and parts, two levels down), and the elements above it up
// to the first one with a name (the control or group it belongs to), never further than `top`.
// Not the rest of the window: a piece named only elsewhere is not read where it shows.
QString readableAround(QWidget* painter, QAccessibleInterface* top) {
    QAccessibleInterface* own = painter ? interfaceOf(elementWidget(painter)) : nullptr;
    if (!own) return {};
    QString readable = readableTexts(own, 2);
    QAccessibleInterface* at = own;
    for (int depth = 0; at != top && depth < 60; ++depth) {
        at = at->parent();
        if (!at || !at->isValid()) break;
        addTextsOf(readable, at);
        if (!at->text(QAccessible::Name).trimmed().isEmpty()) break;
    }
    return readable;
}

// The part of the window a screen reader can reach: the topmost open dialog, else the window.
QWidget* reachableTop(QWidget* frame) {
    const QList<ui::ModalOverlay*> overlays = ui::ModalOverlay::openOverlays(frame);
    if (!overlays.isEmpty()) return overlays.last();
    QWidget* top = frame;
    for (QWidget* w : frame->findChildren<QWidget*>()) {
        if (w->isVisible() && ui::markedRole(w) == QAccessible::Dialog) top = w;
    }
    return top;
}

// Every piece of text the widgets from `top` down show, each with the widget that painted it.
QList<ShownText> shownTexts(QWidget* top) {
    QList<QWidget*> widgets{top};
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->isVisible() && !w->isWindow()) widgets << w;
    }
    // Effects draw their widget into a picture of their own first; paint the widgets plainly.
    QList<QGraphicsEffect*> effects;
    for (QWidget* w : widgets) {
        if (QGraphicsEffect* e = w->graphicsEffect(); e && e->isEnabled()) {
            e->setEnabled(false);
            effects << e;
        }
    }
    QList<ShownText> out;
    for (QWidget* w : widgets) {
        const QRegion region = w->visibleRegion();
        if (region.isEmpty()) continue;
        TextRecordingDevice device(w->size(), w->logicalDpiY());
        device.engine().painting = w;
        device.engine().shownRegion = region;
        {
            QPainter painter(&device);
            w->render(&painter, QPoint(), region, QWidget::RenderFlags());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w);
            edit && (edit->echoMode() == QLineEdit::Password || edit->echoMode() == QLineEdit::PasswordEchoOnEdit)) {
            // A masked field shows one mark per character; screen readers are told the marks as
            // "*" (its value), never the characters.
            const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
            for (ShownText& t : device.engine().texts) t.text.replace(mask, QLatin1Char('*'));
        }
        out += device.engine().texts;
    }
    for (QGraphicsEffect* e : effects) e->setEnabled(true);
    return out;
}

QString nameOf(QWidget* w) {
    QAccessibleInterface* iface = w ? interfaceOf(w) : nullptr;
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// A count cut for its badge ("99+") while the element's name gives it in full.
bool namesFullCount(const QString& name) {
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (auto it = number.globalMatch(name); it.hasNext();) {
        if (it.next().captured().toLongLong() >= 100) return true;
    }
    return false;
}

// Whether a screen reader can read `part` (a piece of shown text between ellipses and separators),
// painted by `widget`, in the tree's texts `readable`. Null: the part carries nothing to read.
std::optional<bool> readablePart(QString part, QWidget* widget, const QString& readable) {
    part = part.trimmed();
    if (part.endsWith(QLatin1String("..."))) part.chop(3);  // the texts' own ellipsis
    for (const QString& mark : leadingMarks()) {
        if (part.size() > mark.size() && part.startsWith(mark) && part.at(mark.size()).isSpace()) {
            part = part.mid(mark.size()).trimmed();
            break;
        }
    }
    const QString piece = normalised(part);
    if (piece.isEmpty() || meaninglessPieces().contains(part)) return std::nullopt;
    if (iconGlyphs().contains(part) && !nameOf(widget).isEmpty()) return true;
    if (part == QLatin1String("99+") && namesFullCount(nameOf(widget))) return true;
    if (readable.contains(piece)) return true;
    // A word broken over two lines with a hyphen of the line break.
    return piece.size() > 1 && piece.endsWith(QLatin1Char('-')) && readable.contains(piece.chopped(1));
}

// Whether a screen reader can read `shown`, part by part: an elided text by what stands before and
// after the "…", a line of parts between separators "·" ("1,2 MB · application/pdf", words
// compared aloud) by each part. Null: nothing in it to read.
std::optional<bool> readableText(const QString& shown, QWidget* widget, const QString& readable) {
    std::optional<bool> result;
    static const QRegularExpression cuts(QStringLiteral("[\\x{2026}\\x{00B7}]"));
    for (const QString& part : shown.split(cuts, Qt::SkipEmptyParts)) {
        const std::optional<bool> ok = readablePart(part, widget, readable);
        if (ok) result = result.value_or(true) && *ok;
    }
    return result;
}

QString describe(const QWidget* w) {
    if (!w) return QStringLiteral("(gone)");
    QString path = QStringLiteral("%1#%2").arg(QLatin1String(w->metaObject()->className()), w->objectName());
    int depth = 0;
    for (const QWidget* p = w->parentWidget(); p && depth < 4; p = p->parentWidget(), ++depth) {
        path += QStringLiteral(" < %1#%2").arg(QLatin1String(p->metaObject()->className()), p->objectName());
    }
    return path;
}

QString head(const QString& text) {
    return text.size() > 80 ? text.left(80) + QStringLiteral("[…]") : text;
}

struct Unreadable {
    QString text;
    QString widget;
};

// What `frame` shows that no screen reader can read. `pieces` counts the pieces looked at.
QList<Unreadable> unreadableTexts(QWidget* frame, int& pieces) {
    QWidget* top = reachableTop(frame);
    QAccessibleInterface* root = interfaceOf(top);
    if (!root) return {{QStringLiteral("(no accessibility tree)"), describe(top)}};
    QHash<const QWidget*, QString> readable;  // around each widget that paints
    QList<Unreadable> out;
    QSet<QPair<const QWidget*, QString>> reported;
    for (const ShownText& shown : shownTexts(top)) {
        auto around = readable.find(shown.widget.data());
        if (around == readable.end()) around = readable.insert(shown.widget.data(), readableAround(shown.widget, root));
        const std::optional<bool> ok = readableText(shown.text, shown.widget, *around);
        if (!ok) continue;
        ++pieces;
        if (*ok || reported.contains({shown.widget.data(), shown.text})) continue;
        reported.insert({shown.widget.data(), shown.text});
        out.append({shown.text, describe(shown.widget)});
    }
    return out;
}

// A widget that paints a text of its own, as rows and badges do.
class PaintsText : public QWidget {
public:
    explicit PaintsText(const QString& text, QWidget* parent = nullptr) : QWidget(parent), text_(text) {
        setMinimumSize(120, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

}  // namespace

// The walk itself: it sees painted text, finds it in names, descriptions, values and text
// interfaces, reads elided and wrapped text by its parts, and leaves out what is hidden and what
// lies under an open dialog.
TEST(ShownTextWalkTest, FindsPaintedTextThatNoScreenReaderCanRead) {
    QWidget frame;
    frame.resize(400, 660);
    auto* layout = new QVBoxLayout(&frame);
    auto* named = new PaintsText(QStringLiteral("Zuletzt online"), &frame);
    named->setAccessibleDescription(QStringLiteral("Maxim, zuletzt online vor 5 Minuten"));
    auto* unnamed = new PaintsText(QStringLiteral("3 ungelesen"), &frame);
    unnamed->setObjectName(QStringLiteral("unread"));
    auto* elided = new PaintsText(QStringLiteral("Ein sehr langer Name, der nicht in die Zeile passt"), &frame);
    elided->setAccessibleName(QStringLiteral("Ein sehr langer Name, der nicht in die Zeile passt"));
    auto* hidden = new PaintsText(QStringLiteral("Versteckt"), &frame);
    auto* label = new QLabel(QStringLiteral("Ein Text, der über mehrere Zeilen umbricht, weil das Fenster schmal ist"), &frame);
    label->setWordWrap(true);
    label->setFixedWidth(140);
    auto* field = new QLineEdit(QStringLiteral("Entwurf"), &frame);
    field->setAccessibleName(QStringLiteral("Nachricht"));
    // A button painted by its style sheet, through an effect, named otherwise than it reads.
    auto* styled = new QPushButton(QStringLiteral("Gestylt"), &frame);
    styled->setStyleSheet(QStringLiteral("QPushButton { color: red; padding: 4px; }"));
    styled->setGraphicsEffect(new QGraphicsDropShadowEffect(styled));
    styled->setAccessibleName(QStringLiteral("Anderer Name"));
    // A scrolled page: what lies below its view is not shown.
    auto* scroll = new QScrollArea(&frame);
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new PaintsText(QStringLiteral("Oben sichtbar")));
    pageLayout->addSpacing(600);
    pageLayout->addWidget(new PaintsText(QStringLiteral("Weiter unten")));
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(90);
    // A painted text whose words only another element of the window carries.
    auto* elsewhere = new PaintsText(QStringLiteral("Nur anderswo"), &frame);
    auto* other = new QWidget(&frame);
    other->setAccessibleName(QStringLiteral("Nur anderswo"));
    for (QWidget* w : {static_cast<QWidget*>(named), static_cast<QWidget*>(unnamed), static_cast<QWidget*>(elided),
                       static_cast<QWidget*>(hidden), static_cast<QWidget*>(label), static_cast<QWidget*>(field),
                       static_cast<QWidget*>(styled), static_cast<QWidget*>(scroll), static_cast<QWidget*>(elsewhere),
                       other}) {
        layout->addWidget(w);
    }
    elided->setFixedWidth(60);
    frame.show();
    hidden->hide();
    QApplication::processEvents();

    int pieces = 0;
    QList<Unreadable> found = unreadableTexts(&frame, pieces);
    QStringList texts;
    for (const Unreadable& u : found) texts << u.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("3 ungelesen"), QStringLiteral("Gestylt"), QStringLiteral("Oben sichtbar"),
                                  QStringLiteral("Nur anderswo")}));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(found.first().widget.startsWith(QLatin1String("QWidget#unread"))) << found.first().widget.toStdString();
    EXPECT_GE(pieces, 7);

    // Named, they are read; under an open dialog, what lies below is out of reach and not asked for.
    unnamed->setAccessibleName(QStringLiteral("3 ungelesen"));
    styled->setAccessibleName(QStringLiteral("Gestylt"));
    page->findChildren<QWidget*>().first()->setAccessibleName(QStringLiteral("Oben sichtbar"));
    elsewhere->setAccessibleName(QStringLiteral("Nur anderswo"));
    EXPECT_TRUE(unreadableTexts(&frame, pieces).isEmpty());
    unnamed->setAccessibleName(QString());
    auto* dialog = new ui::OverlayDialog(&frame, new PaintsText(QStringLiteral("Im Dialog")));
    dialog->open();
    QApplication::processEvents();
    found = unreadableTexts(&frame, pieces);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().text, QStringLiteral("Im Dialog"));
}

// How a piece of shown text is matched against the tree's texts.
TEST(ShownTextWalkTest, ReadsAShownPieceAsAScreenReaderWould) {
    QWidget menu;
    menu.setAccessibleName(QStringLiteral("Menü"));
    QWidget jump;
    jump.setAccessibleName(QStringLiteral("Zum Ende springen, 150 ungelesen"));
    QWidget jumpFew;
    jumpFew.setAccessibleName(QStringLiteral("Zum Ende springen"));
    QWidget plain;
    const struct {
        const char* shown;
        const char* tree;
        QWidget* painter;
        std::optional<bool> readable;
    } cases[] = {
        {"Hallo Welt", "Nachricht von anna, Hallo  Welt, um 09:05", &plain, true},
        {"Welt, um", "Hallo\nWelt, um 09:05", &plain, true},               // a wrapped line
        {"K7QF-2M9X", "Dein Code: K 7 Q F - 2 M 9 X", &plain, true},        // read character by character
        {"// MOOD-CODE", "Mood-Code", &plain, true},                        // a heading's mark
        {"! Falsches Passwort", "Fehler: Falsches Passwort", &plain, true},
        {"tippt...", "anna, tippt, 09:05", &plain, true},
        {"hinzugefüg-", "Jörg wurde hinzugefügt", &plain, true},            // hyphen of a line break
        {"STRASSE", "Straße", &plain, true},
        {"·", "", &plain, std::nullopt},
        {"1,2 MB · application/pdf", "Datei: 1,2 MB, application/pdf", &plain, true},
        {"Knopf  ·  Insel", "Sicherheitswörter: Knopf, Insel", &plain, true},
        {"Knopf  ·  Insel", "Sicherheitswörter: Knopf", &plain, false},
        {"Jörg M…", "Jörg Müller", &plain, true},
        {"…ller", "Jörg Müller", &plain, true},
        {"⋮", "", &menu, true},
        {"⋮", "", &plain, false},                                           // an icon without a name
        {"99+", "", &jump, true},
        {"99+", "", &jumpFew, false},
        {"3 ungelesen", "anna, online", &plain, false},
        {"Passwort", "Fehler: Passwörter stimmen nicht", &plain, false},
    };
    for (const auto& c : cases) {
        QString readable;
        addReadable(readable, QString::fromUtf8(c.tree));
        EXPECT_EQ(readableText(QString::fromUtf8(c.shown), c.painter, readable), c.readable) << c.shown << " in " << c.tree;
    }
}

TEST(ShownTextWalkTest, EveryTextAScreenShowsIsReadableByScreenReaders) {
    QElapsedTimer clock;
    clock.start();
    int components = 0;
    int pieces = 0;
    qint64 readingMs = 0;  // of the whole time: collecting the texts and reading the trees
    for (const GalleryArea& area : galleryAreas()) {
        for (const GalleryEntry& entry : area.entries()) {
            const QString where = area.name + QStringLiteral(" / ") + entry.name;
            GalleryFrame frame(entry);
            ASSERT_TRUE(frame.ok()) << where.toStdString();
            frame.grab();  // laid out and painted as a person sees it
            ++components;
            QElapsedTimer reading;
            reading.start();
            const QList<Unreadable> unreadable = unreadableTexts(frame.frame(), pieces);
            readingMs += reading.elapsed();
            for (const Unreadable& u : unreadable) {
                ADD_FAILURE() << where.toStdString() << ": shown but not in the accessibility tree: \""
                              << head(u.text).toStdString() << "\" painted by " << u.widget.toStdString();
            }
        }
    }
    std::printf("shown-text walk: %d entries, %d pieces of text, %lld ms (%lld ms of them reading texts and trees)\n",
                components, pieces, static_cast<long long>(clock.elapsed()), static_cast<long long>(readingMs));
    EXPECT_GT(components, 0);
    EXPECT_GT(pieces, 0);
}
