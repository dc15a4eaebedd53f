#pragma once
// The form of a new persona: a preview tile in the chosen colour with the name's first letter,
// the name and status inputs, the eight colours and "Persona speichern" (enabled while the
// trimmed name is not empty). Saving appends the persona to PersonaService and closes the page;
// the back arrow goes to /settings without saving.
#include <QAbstractButton>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

namespace brenvoly {

class AppRouter;

// A square of one colour; the chosen one has a white frame, a glow and a white check mark.
class ColourSquare : public QAbstractButton {
    Q_OBJECT
public:
    ColourSquare(std::uint32_t color, QWidget* parent = nullptr);
    std::uint32_t color() const { return color_; }
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t color_;
    bool chosen_ = false;
};

// A rounded square of a persona's colour with its letter in white; the create screen's 100 x 100
// preview also has an accent frame and a glow of the colour.
class PersonaPreview : public QWidget {
    Q_OBJECT
public:
    // `framed`: the accent frame and the glow of the colour (the create screen's preview).
    explicit PersonaPreview(int size = 100, bool framed = true, QWidget* parent = nullptr);
    void set(std::uint32_t color, const QString& letter);
    const QString& letter() const { return letter_; }
protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool framed_;
    std::uint32_t color_ = 0;
    QString letter_;
};

class CreatePersonaScreen : public QWidget {
    Q_OBJECT
public:
    explicit CreatePersonaScreen(AppRouter& router, QWidget* parent = nullptr);

    QLineEdit* nameInput() const { return name_; }
    QLineEdit* statusInput() const { return status_; }
    QPushButton* saveButton() const { return save_; }
    const QList<ColourSquare*>& colourSquares() const { return squares_; }
    PersonaPreview* preview() const { return preview_; }
    std::uint32_t chosenColour() const { return chosen_; }

    // The preview's letter for a name input as typed: its first character upper-cased, "?" when empty.
    static QString previewLetter(const QString& nameInput);

private:
    void refresh();
    void save();

    AppRouter& router_;
    QLineEdit* name_;
    QLineEdit* status_;
    QPushButton* save_;
    PersonaPreview* preview_;
    QList<ColourSquare*> squares_;
    std::uint32_t chosen_;
};

}  // namespace brenvoly
