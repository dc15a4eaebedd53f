#pragma once
// The frame of the login, registration and recovery screens: the page colour with the faint
// grid, and over it a scrolling column at most 400 px wide, centred: the ">_" logo, the brand
// word, the subtitle, the screen's form and the signature. An optional element (a back button)
// stands in the top-left corner.
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace brenvoly::ui {

class AuthScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 400;

    // Takes ownership of `child` and `leading`.
    AuthScaffold(const QString& semanticLabel, const QString& subtitle, QWidget* child, QWidget* leading = nullptr,
                 QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    QWidget* leading() const { return leading_; }
    QWidget* column() const { return column_; }
    QWidget* logo() const { return logo_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* child_;
    QPointer<QWidget> leading_;
    QWidget* column_;
    QWidget* logo_;
    QScrollArea* scroll_;
};

}  // namespace brenvoly::ui
