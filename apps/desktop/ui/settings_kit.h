#pragma once
// The parts the settings-like screens are built of: section headers, list rows with an icon,
// title, subtitle and chevron, switch rows with a painted switch, cards of rows with dividers,
// the title bar with its back arrow, chips and the standard dialog buttons. Colours and fonts
// come from the theme.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

class QScrollArea;

namespace brenvoly {

class AppRouter;

// A leading icon: one of the theme's icons or, for images the theme has none of, a symbol.
struct RowIcon {
    std::optional<ui::AppIcon> icon;
    QString symbol;
    QRgb color = ui::colors::orange;
};

// An on/off switch. It shows the value it is given; a click asks for the other position through
// `requested` and leaves the shown value to whoever owns it.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(bool on = false, QRgb onColor = ui::colors::green, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override;

signals:
    void requested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    QRgb onColor_;
};

// One list row: icon, title, optional subtitle, and at its end a chevron or a given widget.
// The whole row is the tap target when it has an action.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        RowIcon icon;
        QString title;
        QString subtitle;
        QRgb titleColor = ui::colors::orange;
        QRgb subtitleColor = ui::colors::grey;
        int subtitleSize = 11;
        bool chevron = false;
        QWidget* trailing = nullptr;
        bool leadingRadio = false;  // a radio mark in front of the title
        bool radioChecked = false;
    };
    SettingsRow(const Look& look, std::function<void()> action = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QString subtitle() const { return subtitle_ ? subtitle_->text() : QString(); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Runs the row's action (as a click on it does).
    void activate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ui::PlainLabel* title_;
    ui::PlainLabel* subtitle_ = nullptr;
    std::function<void()> action_;
    bool hover_ = false;
};

// A row with a switch at its end; the switch calls `onChange` with the requested position.
SettingsRow* makeSwitchRow(const RowIcon& icon, const QString& title, const QString& subtitle, bool value,
                           std::function<void(bool)> onChange, QRgb onColor = ui::colors::green);
// The switch of a row made by makeSwitchRow.
ToggleSwitch* switchOf(QWidget* row);

// "// " + title in bold green 14 px, 16 px to the left, right and top and 4 below.
QWidget* makeSectionHeader(const QString& title);
// The rows in a column with 1 px dividers (0xFF3A3A3A) between them.
QWidget* makeRowColumn(const QList<QWidget*>& rows);
QWidget* makeDivider();
// Lays out `screen` as a page: the title bar, whose back arrow steps back (or goes to the
// settings tab when nothing lies beneath), over `body`.
void setUpPage(QWidget* screen, AppRouter& router, const QString& title, QWidget* body);

// A small chip: text on a faint fill of `color` with a border of it; a delete cross when
// `onDelete` is given.
QWidget* makeChip(const QString& text, QRgb color, std::function<void()> onDelete = {}, QRgb crossColor = ui::colors::red);
// Chips wrapped with `spacing` between them.
QWidget* makeChipFlow(const QList<QWidget*>& chips, int spacing = 4);

// An editable list of texts as chips: an input with a "+" button adds the trimmed text (lower-cased
// when asked) unless it is empty or already listed, which leaves it in the field; a chip's cross
// removes its entry.
struct ChipListOptions {
    QString hint;
    QRgb chipColor = ui::colors::orange;
    bool lowerCase = false;
    bool returnAdds = true;   // Return in the field adds, as the button does
    bool chipsFirst = false;  // the chips above the input row
    bool prefix = true;       // "> " in front of the input
    QString fieldName;        // object names of the input and the button
    QString addName;
};

class ChipListEditor : public QWidget {
    Q_OBJECT
public:
    ChipListEditor(QStringList entries, ChipListOptions options, QWidget* parent = nullptr);
    const QStringList& entries() const { return entries_; }
    QLineEdit* field() const { return field_; }
    // Adds the field's text by the rules above.
    void addFromField();

private:
    void showChips();

    QStringList entries_;
    ChipListOptions options_;
    QLineEdit* field_;
    QWidget* chips_;
};

// Closes the dialog that holds `insideDialog` with `result`.
void closeWith(QWidget* insideDialog, const QVariant& result);

// The dialog buttons: a grey text button and a filled accent button with a bold label.
QPushButton* makeCancelButton(const QString& label);
QPushButton* makeConfirmButton(const QString& label, QRgb fill = ui::colors::orange);
// A dense input with dark fill, grey border (orange while focused) and a "> " prefix when asked.
QLineEdit* makeDialogField(const QString& hint, bool prefix = false);

}  // namespace brenvoly
