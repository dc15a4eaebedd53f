#pragma once
// A profile's interests as small chips that wrap: the first kShownInterests of them, then a line
// with how many more there are ("+ 9.990 weitere"). A server may send any number of interests;
// the widgets built stay as few as a glance takes in, whatever that number.
//
//   auto* chips = new InterestChips(profile.interests, profile.interests.size(), [](const QString& t) {
//       return makeChip(t);  // the look of the page's chips
//   });
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class InterestChips : public QWidget {
    Q_OBJECT
public:
    // How many interests show as chips.
    static constexpr qsizetype kShownInterests = 12;
    // How wide a chip's text is at most, in pixels (then cut with "…").
    static constexpr int kChipTextMaxWidth = 260;
    // Makes the chip of one interest (its text already bounded).
    using ChipFactory = std::function<QLabel*(const QString& text)>;

    // `interests`: the first ones, in order (only the first kShownInterests are read); `count`:
    // how many there are in all.
    InterestChips(const QStringList& interests, qsizetype count, const ChipFactory& makeChip, QWidget* parent = nullptr);

    // The line under the chips for `hidden` interests more: "+ 9.990 weitere" ("+ 1 weiteres").
    static QString moreText(qsizetype hidden);
    // What screen readers read for it: "9.990 weitere Interessen".
    static QString moreAccessibleName(qsizetype hidden);

    int chipCount() const { return chips_; }
    // The line with how many more there are; null when every interest shows as a chip.
    QLabel* moreLabel() const { return more_; }

private:
    int chips_ = 0;
    ui::PlainLabel* more_ = nullptr;
};

}  // namespace brenvoly
