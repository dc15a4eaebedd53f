// The inquiry list keeps each box's height for the list's width: after any width, at any other,
// each box is as high as a full layout there makes it, and the boxes follow one another.
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "desktop/ui/inquiry_list.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

// One list goes through seven widths in turn, so each pass after the first starts with heights
// kept from another width. 560 comes twice, which also covers going back to a width measured
// before. The expected height comes from boxHeight, given just the inquiry and the width.
TEST(InquiryListTest, AHeightKeptFromAnotherWidthIsTheLaidOutHeight) {
    const QString sentence = QStringLiteral("Bitte lade ein Foto deines Ausweises hoch, auf dem Name und Geburtsdatum gut lesbar sind.");
    // Bodies that break into lines differently: empty, a newline, a paragraph separator, trailing
    // blanks, 300 letters with no blank between them, emoji of several UTF-16 units, and a long
    // text of repeated sentences.
    const QList<Inquiry> inquiries = {
        {QString(), QStringLiteral("2025-03-05T10:00:00Z")},
        {QStringLiteral("Ja?"), QStringLiteral("2025-03-05T10:00:00Z")},
        {sentence, std::nullopt},
        {QStringLiteral("Bitte Ausweis zeigen.\nDanke!"), QStringLiteral("2025-03-05T10:00:00Z")},
        {QStringLiteral("Bitte Ausweis zeigen.") + QChar(QChar::ParagraphSeparator) + QStringLiteral("Danke!"), std::nullopt},
        {QStringLiteral("Ausweis bitte      "), QStringLiteral("2025-03-05T10:00:00Z")},
        {QString(300, QLatin1Char('W')), QStringLiteral("2025-03-05T10:00:00Z")},
        {QStringLiteral("Bitte 😀 ein Foto 👍🏽 mit Ausweis 🪪 hochladen"), QStringLiteral("2025-03-05T10:00:00Z")},
        {(sentence + QLatin1Char(' ')).repeated(4), QStringLiteral("2025-03-05T10:00:00Z")},
    };
    QWidget window;
    auto* list = new InquiryList(&window);
    list->setInquiries(inquiries);
    window.show();
    for (int width : {900, 300, 560, 420, 1400, 180, 560}) {
        SCOPED_TRACE(width);
        list->setGeometry(0, 0, width, 300);
        QCoreApplication::processEvents();
        // The width is read anew on every try, since a scroll bar that comes or goes changes it.
        ASSERT_TRUE(testing::waitUntil([&] { return list->rowDelegate()->measuredRows(list->viewport()->width()) == inquiries.size(); }));
        for (int row = 0; row < inquiries.size(); ++row) {
            SCOPED_TRACE(row);
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            EXPECT_EQ(rect.width(), list->viewport()->width());
            EXPECT_EQ(rect.height(), InquiryDelegate::boxHeight(inquiries.at(row), list->viewport()->width()));
            if (row > 0) {
                // QRect's bottom() is top + height - 1: a box at 0 with height 40 ends at 39, the
                // next starts at 40.
                EXPECT_EQ(rect.top(), list->visualRect(list->model()->index(row - 1, 0)).bottom() + 1);
            }
        }
    }
}

}  // namespace
}  // namespace brenvoly
