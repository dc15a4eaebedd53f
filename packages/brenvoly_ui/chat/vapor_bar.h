#pragma once
// The vapor bar above the composer row while vapor mode is on: a header with a close button and
// a row of one chip per lifetime, the chosen one filled and kept in sight.
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/models/vapor_timer.h"

class QAbstractButton;
class QScrollArea;

namespace brenvoly::ui {

class VaporBar : public QWidget {
    Q_OBJECT
public:
    VaporBar(std::optional<VaporTimer> selected, std::function<void(VaporTimer)> onSelected,
             std::function<void()> onClose, QWidget* parent = nullptr);

    void setSelected(std::optional<VaporTimer> selected);
    // The chip of each lifetime, in declaration order.
    QList<QAbstractButton*> chips() const { return chips_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    QList<QAbstractButton*> chips_;
    QAbstractButton* close_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    std::optional<VaporTimer> selected_;
};

}  // namespace brenvoly::ui
