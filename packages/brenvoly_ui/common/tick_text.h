#pragma once
// The text of a tick box that wraps beside it: a check box cannot wrap its own text. A click on
// the text ticks the box (and gives it the focus), as a click on a check box's own text does.
// The pair is one node for screen readers: the box carries the text as its name and the text
// itself is left out.
#include <QAbstractButton>
#include <QPointer>

#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

class TickText : public PlainLabel {
public:
    TickText(const QString& text, QAbstractButton* box, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QAbstractButton> box_;
};

}  // namespace brenvoly::ui
