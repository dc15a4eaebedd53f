#pragma once
// A one-line label for outside text (a name, a place): it shows as much of the text as its width
// allows, cut with "…" at a cluster boundary, and can be made as narrow as that "…", so a long
// text never widens its row, its window or a scroll area beyond what is shown. It asks for the
// whole text's width; screen readers read the whole text (its start when it is huge).
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

class ElidedLabel : public PlainLabel {
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The whole text; the label shows it, cut to the width, as its text().
    void setFullText(const QString& text);
    QString fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    int available() const;
    int lineWidth(const QString& line) const;

    QString full_;
};

}  // namespace brenvoly::ui
