#pragma once
// Parts the feature screens (real contacts, mood code, profile, support, calendar, personas, QR
// share) share: the title bar with its back or close button, the green "// " section heading,
// chips and the small inline spinner text. Cards are the library's GlassPanel and labels its
// makeLabel. Colours and fonts come from the theme.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

class AppRouter;

// The top bar of a page: a back arrow (or a cross for `close`) on the left and the title, on the
// surface colour. The button runs `onLeave` and is read out as "Zurück" (or "Schließen").
// Every page bar of the App is this one.
struct FeatureTitleBar {
    QWidget* bar;
    QToolButton* leave;
    QLabel* title;
};
FeatureTitleBar makeFeatureTitleBar(const QString& title, std::function<void()> onLeave, bool close = false);

// Steps back to the page beneath; without one, to `fallback` (a route path).
void leavePage(AppRouter& router, const QString& fallback = QStringLiteral("/"));

// `content` in a frameless scroll area that resizes it to its width.
QScrollArea* makeScrollPage(QWidget* content);

// "// " in green followed by `title` in bold grey.
QLabel* makeFeatureSectionHeader(const QString& title);

// A small rounded chip: `text` in `color` with a faint fill of it; `selected` adds the frame.
QPushButton* makeChip(const QString& text, QRgb color, bool selected);
void styleChip(QPushButton* chip, QRgb color, bool selected);

// A full-width filled (accent) or outlined button at least 44 px high.
QPushButton* makeWideButton(const QString& label, bool outlined = false);

// A widget that reports a left click anywhere on it (rows that act as one button). Read out
// as a button; Enter and Space press it too.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Puts `next` in `current`'s place at the end of `host` (the old widget goes at once from view
// and is deleted later). A control focused in the old widget leaves the focus on its twin in the
// new one.
void replaceWidget(QVBoxLayout* host, QWidget*& current, QWidget* next);

// The text a busy button shows instead of its label.
inline QString busyGlyph() { return QStringLiteral("◌"); }

}  // namespace brenvoly
