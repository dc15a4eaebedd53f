#pragma once
// The input of the sign-in forms: an outlined single-line field (1 px 0xFF3A3A3A, 2 px orange
// while focused, corner radius 10) with a floating grey label, an orange prefix icon, orange
// text and an optional element at its end. The screen owns the text: it reads and writes it
// through lineEdit() and moves the focus with it.
//
// Obscured fields show "•" for every character and never put their text on the clipboard,
// neither by copying nor by cutting nor by dragging.
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "brenvoly_ui/theme/app_icons.h"

class QLabel;

namespace brenvoly::ui {

enum class TextInputAction { Next, Done };
enum class TextCapitalization { None, Words, Sentences, Characters };

struct AuthTextFieldOptions {
    QString label{};
    std::optional<AppIcon> prefixIcon{};
    QString semanticLabel{};
    bool obscure = false;
    bool enabled = true;
    QWidget* suffix = nullptr;  // ownership taken
    QStringList autofillHints{};
    TextInputAction textInputAction = TextInputAction::Done;
    std::function<void(const QString&)> onSubmitted{};
    TextCapitalization textCapitalization = TextCapitalization::None;
};

class AuthTextField : public QWidget {
    Q_OBJECT
public:
    using Options = AuthTextFieldOptions;

    explicit AuthTextField(Options options, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const { return edit_->text(); }
    const Options& options() const { return options_; }

    bool isObscured() const { return options_.obscure; }
    // Shows or hides the input (a show-password toggle calls this).
    void setObscured(bool obscure);
    void setFieldEnabled(bool enabled);
    // True while the label sits small at the top (focused or not empty).
    bool labelFloats() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeLabel();

    Options options_;
    QLineEdit* edit_;
    QLabel* label_;
    QLabel* prefix_ = nullptr;
};

}  // namespace brenvoly::ui
