#pragma once
// A one-line label for a text from outside (a name, an address, a status): the whole text while
// it fits, else its start cut between two characters with a trailing "…", for whatever width
// the layout gives it. Screen readers read the whole text (the start of a huge one). It asks the
// layout for the whole text's width but can shrink to the "…" alone, so it never pushes its row
// wider than the window.
#include <QString>

#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

class ElidedLabel : public PlainLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text to show; text() is what is shown of it.
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    // Whether the shown text is cut.
    bool isElided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int availableWidth() const;
    int horizontalExtra() const;
    void updateShown();

    QString full_;
    QString line_;  // the bounded start of full_ that the label shows and names
    mutable int hintWidth_ = -1;  // the whole text's width, measured once per text and font
};

}  // namespace brenvoly::ui
