/*
 * Builds a bounded set of interest chips once, in the constructor, and words the line that counts
 * the rest. The caller's factory makes each chip; the constructor then names it and cuts its text
 * to width. The two static text methods take the number of interests left without a chip and
 * choose between the singular and plural forms.
 */
#include "desktop/ui/interest_chips.h"

#include <QLocale>
#include <QVBoxLayout>

#include "brenvoly_ui/common/flow_layout.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace {
// A count as German readers write it: 9.990.
QString germanCount(qsizetype n) { return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qlonglong>(n)); }
}  // namespace

InterestChips::InterestChips(const QStringList& interests, qsizetype count, const ChipFactory& makeChip, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("interestChips"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* chips = new QWidget;
    auto* flow = new ui::FlowLayout(chips, 6, 6);
    // The smallest of the three wins, so a short list is not read past its end even when count is
    // higher. With 12 interests passed and a count of 10,002, 12 chips show and 9,990 remain for
    // the line below.
    const qsizetype shown = std::min({interests.size(), count, kShownInterests});
    for (qsizetype i = 0; i < shown; ++i) {
        const QString text = boundedText(interests.at(i), kShownLineMaxUnits);
        QLabel* chip = makeChip(text);
        chip->setObjectName(QStringLiteral("interestChip"));
        // A chip never grows wider than the narrowest column it stands in: a longer interest is
        // cut with "…" and shows whole in its tool tip.
        const QString shownText = ui::elideToWidth(text, chip->fontMetrics(), kChipTextMaxWidth);
        // The cut was measured in the font the chip had when the factory returned it, so a font
        // set later would make the limit wrong. A text that fits keeps what the factory set.
        if (shownText != text) {
            chip->setText(shownText);
            chip->setToolTip(ui::plainToolTip(text));
        }
        flow->addWidget(chip);
    }
    chips_ = static_cast<int>(shown);
    column->addWidget(chips);
    if (count > shown) {
        more_ = ui::makeLabel(moreText(count - shown), ui::AppTheme::labelSmall().withColor(ui::colors::grey));
        more_->setObjectName(QStringLiteral("interestsMore"));
        more_->setAccessibleName(moreAccessibleName(count - shown));
        column->addWidget(more_);
    }
}

QString InterestChips::moreText(qsizetype hidden) {
    return QStringLiteral("+ ") + germanCount(hidden) + (hidden == 1 ? QStringLiteral(" weiteres") : QStringLiteral(" weitere"));
}

QString InterestChips::moreAccessibleName(qsizetype hidden) {
    return germanCount(hidden) + (hidden == 1 ? QStringLiteral(" weiteres Interesse") : QStringLiteral(" weitere Interessen"));
}

}  // namespace brenvoly
