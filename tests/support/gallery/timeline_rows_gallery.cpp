// Gallery: the non-message rows of the chat timeline and the scroll-to-bottom button.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/timeline/date_separator.h"
#include "brenvoly_ui/timeline/scroll_to_bottom_button.h"
#include "brenvoly_ui/timeline/system_notice.h"
#include "brenvoly_ui/timeline/unread_divider.h"
#include "support/gallery/gallery_registry.h"

using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Common base of the pages below, painted in the page colour so that the rows stand on that
// background.
QWidget* timelinePage(QWidget* parent) {
    auto* w = new QWidget(parent);
    // A plain child widget does not paint its own background; without this flag the palette colour
    // below would have no effect.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    // fromRgba keeps the alpha part of the value, which the plain QColor constructor would drop.
    p.setColor(QPalette::Window, QColor::fromRgba(colors::page));
    w->setPalette(p);
    return w;
}

QWidget* dateSeparators(QWidget* parent) {
    auto* w = timelinePage(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(0);
    // Read once, so the first two rows stay exactly one day apart even when midnight passes in
    // between. Their dates follow the day of the run, while the two rows after them are fixed.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    col->addWidget(new DateSeparator(now, w));
    col->addWidget(new DateSeparator(now.addDays(-1), w));
    // Noon keeps the calendar day the same under any time zone shift of less than twelve hours.
    col->addWidget(new DateSeparator(QDateTime(QDate(2025, 3, 1), QTime(12, 0)), w));
    col->addWidget(new DateSeparator(QDateTime(QDate(999, 12, 24), QTime(12, 0)), w));
    return w;
}

QWidget* unreadDividers(QWidget* parent) {
    auto* w = timelinePage(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(0);
    // Covers zero, the singular, the smallest plural and a five-digit number.
    for (int n : {0, 1, 2, 12345}) {
        col->addWidget(new UnreadDivider(n, w));
    }
    return w;
}

QWidget* systemNotices(QWidget* parent) {
    auto* w = timelinePage(parent);
    auto* col = new QVBoxLayout(w);
    col->setSpacing(0);
    col->addWidget(new SystemNotice(QStringLiteral("Neues Gerät hinzugefügt: Jürgens Laptop 💻"),
                                    QStringLiteral("device_added"), w));
    col->addWidget(new SystemNotice(QStringLiteral("Björn hat angeklopft 👋"), QStringLiteral("knock"), w));
    col->addWidget(new SystemNotice(QStringLiteral("Sicherheitsnummer geändert. Vergleiche die Sicherheitswörter mit "
                                                   "Maximilian Müller-Lüdenscheidt, bevor du weiterschreibst."),
                                    QStringLiteral("key_changed"), w));
    // A null string as the second argument covers a notice that has no kind.
    col->addWidget(new SystemNotice(QStringLiteral("Ohne Art"), QString(), w));
    return w;
}

QWidget* scrollButtons(QWidget* parent) {
    auto* w = timelinePage(parent);
    auto* row = new QHBoxLayout(w);
    row->setSpacing(24);
    // 99 and 100 sit on either side of the step from two to three digits.
    for (int n : {0, 1, 99, 100, 4711}) {
        row->addWidget(new ScrollToBottomButton([] {}, n, w));
    }
    // The stretch takes the spare width, so the buttons stay together at the left.
    row->addStretch(1);
    return w;
}

// systemNotices is listed twice, with 480 and 220, so the same long notice is laid out under two
// settings.
QList<GalleryEntry> entries() {
    return {
        {QStringLiteral("date_separator"), dateSeparators},
        {QStringLiteral("unread_divider"), unreadDividers},
        {QStringLiteral("system_notice"), systemNotices, {}, 480},
        {QStringLiteral("system_notice_narrow"), systemNotices, {}, 220},
        {QStringLiteral("scroll_to_bottom_button"), scrollButtons},
    };
}

}  // namespace

BRENVOLY_GALLERY_AREA("timeline_rows", entries);
