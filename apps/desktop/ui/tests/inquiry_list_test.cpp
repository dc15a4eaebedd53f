// The inquiry list keeps each box's height from one measure for the widths at which the message's
// lines break alike: asked at any width after any other, it gives what a full layout there gives.
#include <gtest/gtest.h>
#include <set>

#include "desktop/ui/inquiry_list.h"

namespace brenvoly {
namespace {

struct HeightCase {
    const char* name;
    QString message;
};

TEST(InquiryListTest, AHeightKeptFromAnotherWidthIsTheLaidOutHeight) {
    const QString sentence = QStringLiteral("Bitte lade ein Foto deines Ausweises hoch, auf dem Name und Geburtsdatum gut lesbar sind.");
    const std::vector<HeightCase> cases = {
        {"empty", QString()},
        {"short", QStringLiteral("Ja?")},
        {"one sentence", sentence},
        {"with a line break", QStringLiteral("Bitte Ausweis zeigen.\nDanke!")},
        {"trailing spaces", QStringLiteral("Ausweis bitte      ")},
        {"one long word", QString(300, QLatin1Char('W'))},
        {"emoji", QStringLiteral("Bitte 😀 ein Foto 👍🏽 mit Ausweis 🪪 hochladen")},
        {"several lines", (sentence + QLatin1Char(' ')).repeated(4)},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Inquiry inquiry{c.message, QStringLiteral("2025-03-05T10:00:00Z")};
        // The widths around where the message just fits on a line (exactly, one pixel over and
        // under), far narrower and far wider ones.
        std::set<int> widths = {60, 180, 300, 420, 560, 700, 900, 1400};
        for (int width : {300, 560, 900, 1400}) {
            const int from = InquiryDelegate::measure(inquiry, width).fitsFrom;
            for (int w : {from - 2, from - 1, from, from + 1}) {
                if (w > 0) widths.insert(w);
            }
        }
        for (int first : widths) {
            for (int then : widths) {
                InquiryListModel model;
                model.setInquiries({inquiry});
                model.rowHeight(0, first);
                EXPECT_EQ(model.rowHeight(0, then), InquiryDelegate::boxHeight(inquiry, then))
                    << "measured at " << first << ", asked at " << then;
                for (int again : {first, 700, then}) {
                    EXPECT_EQ(model.rowHeight(0, again), InquiryDelegate::boxHeight(inquiry, again))
                        << "measured at " << first << " and " << then << ", asked at " << again;
                }
            }
        }
    }
}

}  // namespace
}  // namespace brenvoly
