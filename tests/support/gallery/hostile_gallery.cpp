// Gallery: the library's components that show names, titles and message texts, fed with what a
// peer or the server can send (markup, an image tag, entities, a name of 1 MiB). Everything
// must show literally.
#include <QVBoxLayout>

#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/hostile_texts.h"

using namespace brenvoly;
using namespace brenvoly::ui;
using namespace brenvoly::gallery;

namespace {

// Our own side of the sample chat; text() compares the sender with it.
const QString kMe = QStringLiteral("anna@brenvoly.de");

QString hostileJid() {
    return hostileImage() + QStringLiteral("@brenvoly.de");
}

// The recipient is the side that did not send: a message from kMe goes to hostileJid(), any other
// goes to kMe. The time is ten minutes before the call, so it differs from run to run.
Message text(const QString& id, const QString& from, const QString& body) {
    return Message(id, from, from == kMe ? hostileJid() : kMe, body, MessageType::text,
                   QDateTime::currentDateTimeUtc().addSecs(-600), MessageStatus::read);
}

// Reports each picture as failed and hands out a null pixmap, so nothing is ever loaded.
class NoPictures : public MediaLoader {
public:
    State state(const QString&) override { return State::failed; }
    QPixmap pixmap(const QString&) const override { return {}; }
};

// GalleryFrame only shows the window, so the sheet is opened here. The window already has the
// entry's size at this point.
QWidget* actionsSheet(QWidget* window, const QString& title) {
    auto* sheet = new BottomSheet(window, new ConversationActionsSheet(title, ConversationFlags(), QDateTime::currentDateTime(), {}));
    sheet->open();
    return sheet;
}

QWidget* contactInfo(QWidget* parent, const QString& name) {
    // Static because the panel gets a bare pointer to it: one loader serves both contact entries
    // and outlives their panels.
    static NoPictures pictures;
    // The two functions passed in are the simplest possible: a path comes back unchanged, and a
    // number such as 2048 becomes "2048".
    return new ContactInfoPanel(name, hostileJid(), true, hostileMarkup(), ConversationMedia{},
                                [](const QString& p) { return p; }, [](std::int64_t n) { return QString::number(n); },
                                &pictures, {}, parent);
}

// Title and content both carry the fixture; the button's text is the only harmless one.
QWidget* dialog(QWidget* window) {
    auto* d = new GlassDialog(hostileMarkup() + QLatin1Char(' ') + hostileImage(), GlassDialog::textContent(hostileImage()),
                              {GlassDialog::actionButton(QStringLiteral("OK"), ButtonStyle::Text, true)}, colors::orange);
    auto* overlay = new OverlayDialog(window, d);
    overlay->open();
    return overlay;
}

// The sender is not kMe, so text() makes this a message addressed to us.
QWidget* messageActions(QWidget* window) {
    auto* overlay = new OverlayDialog(window, MessageActionsDialog::build(text("m", hostileJid(), hostileMarkup() + hostileImage()), false));
    overlay->open();
    return overlay;
}

// Each entry fixes its frame size, so the picture's size does not follow the size hint of a text
// of 1 MiB.
QList<GalleryEntry> entries() {
    return {
        {"conversation_actions", [](QWidget* w) { return actionsSheet(w, hostileImage() + hostileMarkup()); }, QSize(520, 480)},
        {"conversation_actions_huge_name", [](QWidget* w) { return actionsSheet(w, hostileHugeName()); }, QSize(520, 480)},
        {"contact_info", [](QWidget* p) { return contactInfo(p, hostileImage() + hostileMarkup()); }, QSize(452, 592)},
        {"contact_info_huge_name", [](QWidget* p) { return contactInfo(p, hostileHugeName()); }, QSize(452, 592)},
        {"dialog", dialog, QSize(560, 360)},
        {"message_actions", messageActions, QSize(640, 640)},
    };
}

}  // namespace

// The hostile-text walk recognises these entries by the area name "hostile". Under another name
// they would drop out of its checks, and the six entries here count towards the ten it demands.
BRENVOLY_GALLERY_AREA("hostile", entries);
