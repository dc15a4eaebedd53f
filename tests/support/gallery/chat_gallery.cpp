// Gallery: the chat components with sample data: every message kind in the timeline, long
// texts, emoji and umlauts, a 30-message selection, the composer in its modes, the dialogs and
// sheets, and the contact-info panel empty and full. The conversation rows are the App's list's
// (apps/desktop/gallery/tests).
#include <QLabel>
#include <QTabBar>
#include <QLinearGradient>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/contact_info_panel.h"
#include "brenvoly_ui/chat/conversation_actions_sheet.h"
#include "brenvoly_ui/chat/conversation_list_item.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_actions_dialog.h"
#include "brenvoly_ui/chat/message_group.h"
#include "brenvoly_ui/chat/selection_app_bar.h"
#include "brenvoly_ui/chat/voice_recorder.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/plain_label.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/async.h"
#include "support/gallery/gallery_registry.h"
#include "support/hostile_texts.h"

using namespace brenvoly;
using namespace brenvoly::ui;
using brenvoly::gallery::GalleryEntry;

namespace {

// Builds ready-made chat widgets under fixed names, so each state can be shown without a server, a
// microphone or real media. The table at the end pairs a name with a factory that receives a
// parent or window, builds its samples and returns the finished widget. Message samples start in
// small builders that fill in recipient, age and metadata, are gathered into lists, and reach the
// view through timeline(). Loader, recorder and composer controllers are function-local statics
// shared between entries, so state left in them by one entry is still there for the next. Message
// ages count back from the clock at build time.
const QString kMe = QStringLiteral("anna@brenvoly.de");
const QString kPeer = QStringLiteral("jörg@brenvoly.de");

// Read afresh on each call, so two messages built in a row are measured from slightly different
// instants. The gaps of whole seconds or minutes between samples are far larger than that drift.
QDateTime now() {
    return QDateTime::currentDateTimeUtc();
}

// Pictures drawn on the spot: "…loading…" stays loading, "…broken…" fails, the rest loads.
class SampleLoader : public MediaLoader {
public:
    // The answer depends on the address alone, so it never changes between calls and nothing is
    // fetched. The loading test comes first: an address containing both words counts as loading.
    State state(const QString& url) override {
        if (url.contains(QLatin1String("loading"))) {
            return State::loading;
        }
        return url.contains(QLatin1String("broken")) ? State::failed : State::loaded;
    }
    // Paints a new picture on each call, whatever state() says for the same address. An address
    // containing "tall" gives 300 x 500 pixels, any other gives 400 x 260, so both portrait and
    // landscape layouts can be checked.
    QPixmap pixmap(const QString& url) const override {
        const bool tall = url.contains(QLatin1String("tall"));
        QPixmap pm(tall ? 300 : 400, tall ? 500 : 260);
        QPainter p(&pm);
        // Running from corner to corner of the actual size makes the gradient span both formats
        // completely.
        QLinearGradient g(0, 0, pm.width(), pm.height());
        g.setColorAt(0, QColor(20, 60, 90));
        g.setColorAt(1, QColor(200, 90, 30));
        p.fillRect(pm.rect(), g);
        p.setPen(QColor(255, 255, 255, 160));
        p.setFont(AppTheme::baseFont(22, QFont::Bold));
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Ostsee 🌊"));
        return pm;
    }
};

// Created on first use and kept until the process ends, so widgets may hold the raw pointer
// without owning it. It must not be deleted by a caller.
SampleLoader* loader() {
    static SampleLoader instance;
    return &instance;
}

// Lets the composer enter its recording state without audio hardware. None of the coroutines
// awaits anything, so each has its result as soon as it runs.
class IdleRecorder : public VoiceRecorder {
public:
    QCoro::Task<bool> startRecording() override { co_return true; }
    // An empty optional means that stopping yields no audio, so no voice message can come out of a
    // sample recording.
    QCoro::Task<std::optional<QByteArray>> stopRecording() override { co_return std::nullopt; }
    QCoro::Task<void> cancelRecording() override { co_return; }
    // Fixed at 42000 ms, which is 42 seconds, so the reported recording time is the same on every
    // run.
    std::chrono::milliseconds elapsed() const override { return std::chrono::milliseconds(42000); }
};

// One recorder serves all composers and outlives them. It holds no state of its own, so sharing it
// cannot carry anything from one entry to another.
IdleRecorder* recorder() {
    static IdleRecorder instance;
    return &instance;
}

// Supplies the callbacks and the loader a timeline needs. The lambdas capture nothing, so they
// stay valid after this function returns, and the loader pointer refers to the static instance.
BubbleEnvironment environment() {
    BubbleEnvironment env;
    env.resolveMediaUrl = [](const QString& p) { return p.startsWith(QLatin1String("http")) ? p : QStringLiteral("https://media.brenvoly.de") + p; };
    // Below 1024 the size is shown in bytes; from there on it is divided by 1024.0 and given one
    // decimal, so 1536 becomes "1.5 KB" and 734003 becomes "716.8 KB". There is no larger unit, so
    // sizes in the millions are still written in KB.
    env.formatFileSize = [](std::int64_t n) {
        return n < 1024 ? QStringLiteral("%1 B").arg(n) : QStringLiteral("%1 KB").arg(n / 1024.0, 0, 'f', 1);
    };
    env.canRecallMessage = [](const Message&) { return true; };
    env.loader = loader();
    return env;
}

// The recipient follows from the sender: kMe writes to kPeer, and any other sender writes to kMe.
// The age is turned into negative seconds, so 120 minutes ago means an offset of -7200.
Message msg(const QString& id, const QString& from, const QString& body, int minutesAgo,
            MessageStatus status = MessageStatus::read) {
    return Message(id, from, from == kMe ? kPeer : kMe, body, MessageType::text, now().addSecs(-60 * minutesAgo), status);
}

// The message is created as text with the media kind inside its JSON body. The kind has to be
// written before the dump, and forDisplay() runs last because it needs the complete body. The JSON
// is taken by value, so adding the key does not touch the caller's object.
Message mediaMsg(const QString& id, const QString& from, const char* type, Json body, int minutesAgo) {
    body["type"] = type;
    return msg(id, from, json::fromStd(json::dump(body)), minutesAgo).forDisplay();
}

// Merges the extra keys over the metadata the message already has and returns a changed copy.
// Existing keys survive unless the extra object has the same key, in which case the extra value
// wins; nested objects are replaced whole. Call it after forDisplay() if what that step stored is
// to be kept.
Message withMeta(const Message& m, const Json& extra) {
    // Missing metadata and metadata that is not an object both start from an empty object, since
    // keys could not be assigned by name otherwise.
    Json meta = (m.metadata() && m.metadata()->is_object()) ? *m.metadata() : Json::object();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        meta[it.key()] = it.value();
    }
    return m.copyWith({.metadata = meta});
}

// The order matters to callers: textSelection() takes the first six messages and expects the long
// text at index 2, and timeline() picks an id by its distance from the end. Insert new samples
// with both in mind.
QList<Message> textKinds() {
    const QString longText = QStringLiteral(
        "Das ist eine lange Nachricht, die über mehrere Zeilen umbricht: Wir treffen uns am Samstag um 14 Uhr an der "
        "Brücke über die Spree, gleich neben dem Café mit den grünen Stühlen. Bring bitte die Karten mit – und "
        "vergiss die Äpfel nicht! Übrigens: Größe ist relativ, Öl auch.");
    // The reply r1 quotes t4, which is in the list, while r2 quotes the id "gone", which is not,
    // so only the quoted text it carries is available. The vapor samples cover a 75-second value,
    // the special value -1, an empty text, and one already marked as expired through its metadata.
    // x1 is a reaction sent as a message of its own, next to t6, whose reactions sit in its
    // metadata.
    QList<Message> list{
        withMeta(msg("sys1", kPeer, QStringLiteral("Neues Gerät hinzugefügt: Laptop von Jörg"), 300),
                 {{"system", "device_added"}}),
        msg("t1", kPeer, QStringLiteral("Hallo Anna! 👋 Wie geht's dir?"), 120),
        msg("t2", kPeer, longText, 119),
        msg("t3", kMe, QStringLiteral("Gut, danke! 😊🇩🇪👩🏽‍💻"), 118, MessageStatus::read),
        msg("t4", kMe, QStringLiteral("Schau: https://example.org/artikel?id=42&lang=de"), 117, MessageStatus::delivered),
        withMeta(msg("t5", kPeer, QStringLiteral("Weitergeleitet von Björn: Äpfel sind reif."), 60), {{"forwarded", true}}),
        Message("r1", kPeer, kMe,
                Message::encodeReplyBody(QStringLiteral("Ja, genau die meine ich!"), QStringLiteral("Schau"), "t4", "anna"),
                MessageType::text, now().addSecs(-59 * 60), MessageStatus::delivered)
            .forDisplay(),
        Message("r2", kMe, kPeer,
                Message::encodeReplyBody(QStringLiteral("Die alte Nachricht ist nicht mehr da."), QStringLiteral("Übermorgen?"),
                                         "gone", "jörg"),
                MessageType::text, now().addSecs(-58 * 60), MessageStatus::read)
            .forDisplay(),
        withMeta(msg("t6", kPeer, QStringLiteral("Reaktionen bitte!"), 50),
                 {{"reactions", {{"anna", "🔥"}, {"jörg", "🔥"}, {"björn", "💀"}, {"eva", "👁"}}}}),
        Message("x1", kMe, kPeer, Message::encodeReactionBody("⚡", "t6"), MessageType::text, now().addSecs(-49 * 60),
                MessageStatus::sent),
        msg("v0", kPeer, Message::encodeVaporBody(QStringLiteral("Dieses Geheimnis verschwindet gleich."), 75), 2).forDisplay(),
        msg("v1", kMe, Message::encodeVaporBody(QStringLiteral("Nur einmal lesbar 🤫"), -1), 2).forDisplay(),
        msg("v2", kPeer, Message::encodeVaporBody(QString(), 30), 2).forDisplay(),
        withMeta(msg("v3", kPeer, Message::encodeVaporBody(QStringLiteral("weg"), 5), 2).forDisplay(), {{"vaporExpired", true}}),
        msg("s1", kMe, QStringLiteral("Wird gesendet …"), 0, MessageStatus::sending),
        Message("s2", kMe, kPeer, QStringLiteral("Gerade geschickt – noch zurückholbar"), MessageType::text,
                now().addSecs(-5), MessageStatus::sent),
    };
    return list;
}

// File names steer the loader here: "tall", "loading" and "broken" in the address select shape and
// state. i5, f3 and vid2 have an empty JSON body and metadata without an address, which gives
// media that cannot be opened. f2 has no name or type, and the two audio samples carry their
// duration once as the number 65 and once as the string "12".
QList<Message> mediaKinds() {
    return {
        mediaMsg("i1", kPeer, "image", {{"fileUrl", "/uploads/strand.png"}, {"fileName", "strand.png"}}, 30),
        mediaMsg("i2", kMe, "image", {{"fileUrl", "/uploads/tall-portrait.png"}}, 29),
        mediaMsg("i3", kPeer, "image", {{"fileUrl", "/uploads/loading.png"}}, 28),
        mediaMsg("i4", kPeer, "image", {{"fileUrl", "/uploads/broken.png"}}, 27),
        withMeta(Message("i5", kPeer, kMe, "{}", MessageType::image, now().addSecs(-26 * 60), MessageStatus::delivered),
                 {{"fileName", "ohne-adresse.png"}}),
        mediaMsg("f1", kPeer, "file", {{"fileUrl", "/uploads/bericht.pdf"}, {"fileName", "Jahresbericht für Öffentlichkeit 2026.pdf"},
                                       {"fileType", "application/pdf"}, {"fileSize", 1536}}, 25),
        mediaMsg("f2", kMe, "file", {{"fileUrl", "/uploads/daten.bin"}, {"fileSize", 2400000}}, 24),
        mediaMsg("vid", kPeer, "video", {{"fileUrl", "/uploads/clip.mp4"}, {"fileSize", 734003}}, 23),
        withMeta(Message("f3", kPeer, kMe, "{}", MessageType::file, now().addSecs(-23 * 60), MessageStatus::delivered),
                 {{"fileName", "nicht-abrufbar.pdf"}, {"fileType", "application/pdf"}, {"fileSize", 2048}}),
        withMeta(Message("vid2", kMe, kPeer, "{}", MessageType::video, now().addSecs(-23 * 60), MessageStatus::sent),
                 {{"fileName", "weg.mp4"}}),
        mediaMsg("a1", kPeer, "audio", {{"fileUrl", "/uploads/voice.wav"}, {"duration", 65}}, 22),
        mediaMsg("a2", kMe, "audio", {{"fileUrl", "/uploads/voice2.wav"}, {"duration", "12"}}, 21),
    };
}

// Builds a view for any message list. User, peer name, recall and selection are set before the
// entries, so the entries arrive in a view that is already configured.
QWidget* timeline(QWidget* parent, const QList<Message>& messages, const MessageSelection& selection = {}) {
    auto* view = new ChatTimelineView(environment(), parent);
    view->setCurrentUserJid(kMe);
    view->setPeerName(QStringLiteral("Jörg"));
    view->setRecall(true, 30);
    view->setSelection(selection);
    QList<Message> list = messages;
    // With more than three messages, the id of the third from the end is passed along: the 16 text
    // samples give index 13, which is v3. Shorter lists pass no id, and the size check also keeps
    // the index from going negative.
    view->setEntries(buildChatEntries(list, list.size() > 3 ? std::optional<QString>(list[list.size() - 3].id())
                                                             : std::nullopt));
    return view;
}

// Text selected across the lines of the long message, as a drag leaves it.
QWidget* textSelection(QWidget* parent) {
    // Six messages are enough to show the long one with neighbours on both sides. The cast below
    // holds because timeline() creates a ChatTimelineView and returns it as a plain QWidget.
    const QList<Message> list = textKinds().mid(0, 6);
    auto* view = static_cast<ChatTimelineView*>(timeline(parent, list));
    const QString text = list[2].body();
    // Both offsets are QString positions in the body. They run from the start of "Samstag" to the
    // space after "Café". If the sample text loses either phrase, indexOf() yields -1, so change
    // them together.
    const auto start = text.indexOf(QStringLiteral("Samstag"));
    const auto end = text.indexOf(QStringLiteral(" mit den"));
    view->setTextSelection(list[2].id(), static_cast<int>(start), static_cast<int>(end));
    return view;
}

// The messages are one minute apart, from 60 minutes ago for m0 to 27 for m33. Odd numbers come
// from the peer and even ones from the user, so the selection contains both senders.
QWidget* selectionScreen(QWidget* parent) {
    QList<Message> list;
    for (int i = 0; i < 34; ++i) {
        list << msg(QStringLiteral("m%1").arg(i), i % 2 ? kPeer : kMe,
                    i % 5 == 0 ? QStringLiteral("Nachricht %1 mit Ümlauten und Emoji 🎉").arg(i)
                               : QStringLiteral("Nachricht %1").arg(i),
                    60 - i);
    }
    MessageSelection selection;
    // Starting at 4 leaves the first four messages unselected for contrast and selects indexes 4
    // to 33, which makes 30. toggle() returns the new selection, so the result has to be assigned
    // back on each pass.
    for (int i = 4; i < 34; ++i) {
        selection = selection.toggle(list[i].id());
    }
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // The selected ids are resolved to messages first, because what the bar may offer depends on
    // the messages themselves and on which of them are the user's own.
    const auto caps = SelectionCapabilities::of(selection.resolve(list), [](const Message& m) { return m.fromJid() == kMe; });
    column->addWidget(new SelectionAppBar(selection.length(), caps, {}, box));
    // The stretch factor gives the timeline all the height the bar leaves over.
    column->addWidget(timeline(box, list, selection), 1);
    return box;
}

// Mode is used directly as an array index, so it must be 0 to 4; a further mode needs a larger
// array as well as a new case.
QWidget* composer(QWidget* parent, int mode) {
    // One controller per mode keeps the text of one mode out of the others. Being static, they
    // outlive the composers, and entries with the same mode, such as the wide and narrow vapor
    // ones, share one.
    static ChatComposerController controllers[5];
    auto* c = new ChatComposer(recorder(), &controllers[mode], {}, parent);
    c->setPeerJid(kPeer);
    switch (mode) {
    // The controller may still hold the text from an earlier build of this entry, and setting it
    // only when empty leaves that text as it is.
    case 1: controllers[mode].setTextIfEmpty(QStringLiteral("Grüße aus Köln 🌧️")); break;
    case 2:
        c->setReply(QStringLiteral("t2"), msg("t2", kPeer, QStringLiteral("Das ist eine lange Nachricht, die über mehrere Zeilen "
                                                                        "umbricht und im Antwortbalken gekürzt wird."), 3));
        break;
    case 3: c->enterVaporMode(); break;
    case 4:
        // Only the id of the quoted message is known here, so the reply bar has to manage without
        // its content. Controller 4 is never given text in this function, which is what the click
        // below relies on.
        c->setReply(QStringLiteral("gone"), std::nullopt);
        c->sendButton()->click();  // an empty field: the button starts a recording
        break;
    default: break;
    }
    return c;
}

// The flag picks the message and is also passed to the dialog, so the two cannot disagree.
// forDisplay() belongs to the second branch only: the user's plain text is used as built, while
// the peer's vapor body is encoded and has to be converted.
QWidget* actionsDialog(QWidget* window, bool own) {
    const Message m = own ? msg("o", kMe, QStringLiteral("Eine eigene Nachricht, lang genug, um den Vorschaukasten auf drei "
                                                        "Zeilen zu begrenzen – danach folgt eine Ellipse, denn der Rest "
                                                        "passt nicht mehr hinein. Ätsch, Öhr, Übel, Größe."), 0)
                          : msg("p", kPeer, Message::encodeVaporBody(QStringLiteral("Vapor: kein Weiterleiten"), 30), 1).forDisplay();
    auto* overlay = new OverlayDialog(window, MessageActionsDialog::build(m, own));
    overlay->open();
    return overlay;
}

// One hostile text from a peer between two short messages: the bubble shows the start of it.
QWidget* hostileTimeline(QWidget* parent, int which) {
    // The index has to match the order in hostileTexts(), because the entry names in the table
    // describe the text found at each position. Reordering that list would put the wrong names on
    // the pictures.
    const auto hostile = brenvoly::testing::hostileTexts().at(which);
    return timeline(parent, {msg("h0", kMe, QStringLiteral("Schick mal!"), 10),
                             msg("h1", kPeer, hostile.text, 9),
                             msg("h2", kMe, QStringLiteral("Was war das denn?"), 8)});
}

// The callback is empty, so confirming in the gallery deletes nothing.
QWidget* confirmDelete(QWidget* window) {
    return confirmDeleteConversation(window, Conversation("jörg@brenvoly.de", QStringLiteral("Jörg")), [] {});
}

QWidget* actionsSheet(QWidget* window, bool muted) {
    // One reading of the clock serves both the mute end and the sheet, so the mute ends exactly
    // 3600 seconds after the time the sheet is given. Two readings could differ and change a
    // displayed remainder.
    const QDateTime n = QDateTime::currentDateTime();
    auto* content = new ConversationActionsSheet(
        QStringLiteral("Jörg Müller"),
        muted ? ConversationFlags(true, n.toUTC().addSecs(3600), true) : ConversationFlags(), n, {});
    auto* sheet = new BottomSheet(window, content);
    sheet->open();
    return sheet;
}

// The composer at the bottom of the window with its attachment sheet open.
QWidget* attachmentSheet(QWidget* window) {
    // Mode 0 leaves the composer in its plain state. The cast holds because composer() creates a
    // ChatComposer.
    auto* c = static_cast<ChatComposer*>(composer(window, 0));
    // Placed by hand along the lower edge: its top is the window height minus its own preferred
    // height. The window must have its final size by now, since these values are read once.
    // Placing it before the click means the sheet opens from a composer already in position.
    c->setGeometry(0, window->height() - c->sizeHint().height(), window->width(), c->sizeHint().height());
    c->attachButton()->click();
    return c;
}

// Message 0 comes from the peer and the rest from the user, so a count of 3 gives one foreign and
// two own messages. With a count of 1 the selection would hold the peer's message alone.
QWidget* selectionBar(QWidget* parent, int count) {
    QList<Message> list;
    for (int i = 0; i < count; ++i) {
        list << msg(QString::number(i), i == 0 ? kPeer : kMe, QStringLiteral("x"), 1);
    }
    return new SelectionAppBar(count, SelectionCapabilities::of(list, [](const Message& m) { return m.fromJid() == kMe; }),
                               {}, parent);
}

// Without the full flag the media collection stays empty and the status text is blank, which shows
// the panel's empty states. The tab index is 0 for media, 1 for files and 2 for links, as the
// entry names say.
QWidget* contactInfo(QWidget* parent, bool full, int tab) {
    ConversationMedia media;
    if (full) {
        QList<Message> all = mediaKinds();
        // These texts test where a link ends: the first has two addresses, the second of them with
        // a query and followed by a full stop, and the other message has an address with an umlaut
        // in its path.
        all << msg("l1", kPeer, QStringLiteral("Links: https://example.org/a und https://brenvoly.de/hilfe?x=1."), 5)
            << msg("l2", kMe, QStringLiteral("http://alt.example.net/über"), 4);
        // Nine more pictures fill the media tab beyond what the mixed samples give. They are 40 to
        // 48 minutes old but appended last, so the list handed to the collector is not in order of
        // time.
        for (int i = 0; i < 9; ++i) {
            all << mediaMsg(QStringLiteral("g%1").arg(i), kPeer, "image", {{"fileUrl", QStringLiteral("/g/%1.png").arg(i).toStdString()}}, 40 + i);
        }
        media = collectConversationMedia(all);
    }
    auto* panel = new ContactInfoPanel(QStringLiteral("Jörg Müller"), kPeer, full, full ? QStringLiteral("online") : QString(),
                                       media, environment().resolveMediaUrl, environment().formatFileSize, loader(), {},
                                       parent);
    panel->tabs()->setCurrentIndex(tab);
    return panel;
}

// An entry gives either a full size or, after an empty size, a single number such as 560.
// Factories whose parameter is called w open something over a window and therefore come with a
// full size. The lightbox addresses are chosen for SampleLoader: "strand" loads and "broken"
// fails.
QList<GalleryEntry> entries() {
    return {
        {"timeline_text_kinds", [](QWidget* p) { return timeline(p, textKinds()); }, QSize(760, 1500)},
        {"timeline_media_kinds", [](QWidget* p) { return timeline(p, mediaKinds()); }, QSize(760, 1900)},
        {"timeline_narrow", [](QWidget* p) { return timeline(p, textKinds()); }, QSize(380, 900)},
        {"selection_30_messages", selectionScreen, QSize(760, 900)},
        {"timeline_text_selection", textSelection, QSize(760, 640)},
        {"composer_idle", [](QWidget* p) { return composer(p, 0); }},
        {"composer_text", [](QWidget* p) { return composer(p, 1); }},
        {"composer_reply", [](QWidget* p) { return composer(p, 2); }},
        {"composer_vapor", [](QWidget* p) { return composer(p, 3); }, {}, 560},
        {"composer_recording_reply_fallback", [](QWidget* p) { return composer(p, 4); }},
        {"composer_vapor_narrow", [](QWidget* p) { return composer(p, 3); }, {}, 300},
        {"composer_attachment_sheet", attachmentSheet, QSize(420, 360)},
        {"message_actions_own", [](QWidget* w) { return actionsDialog(w, true); }, QSize(640, 720)},
        {"message_actions_vapor", [](QWidget* w) { return actionsDialog(w, false); }, QSize(640, 640)},
        {"timeline_hostile_word_1mib", [](QWidget* p) { return hostileTimeline(p, 0); }, QSize(760, 900)},
        {"timeline_hostile_lines_20000", [](QWidget* p) { return hostileTimeline(p, 1); }, QSize(760, 900)},
        {"timeline_hostile_markup", [](QWidget* p) { return hostileTimeline(p, 2); }, QSize(760, 900)},
        {"timeline_hostile_rtl", [](QWidget* p) { return hostileTimeline(p, 3); }, QSize(760, 900)},
        {"timeline_hostile_combining", [](QWidget* p) { return hostileTimeline(p, 4); }, QSize(760, 900)},
        {"timeline_hostile_emoji", [](QWidget* p) { return hostileTimeline(p, 5); }, QSize(760, 900)},
        {"confirm_delete_conversation", confirmDelete, QSize(560, 360)},
        {"conversation_actions", [](QWidget* w) { return actionsSheet(w, false); }, QSize(520, 480)},
        {"conversation_actions_muted_pinned_archived", [](QWidget* w) { return actionsSheet(w, true); }, QSize(520, 400)},
        {"selection_bar_31", [](QWidget* p) { return selectionBar(p, 31); }, {}, 520},
        {"selection_bar_mixed", [](QWidget* p) { return selectionBar(p, 3); }, {}, 520},
        {"contact_info_empty", [](QWidget* p) { return contactInfo(p, false, 0); }, QSize(452, 592)},
        {"contact_info_media", [](QWidget* p) { return contactInfo(p, true, 0); }, QSize(452, 592)},
        {"contact_info_files", [](QWidget* p) { return contactInfo(p, true, 1); }, QSize(452, 592)},
        {"contact_info_links", [](QWidget* p) { return contactInfo(p, true, 2); }, QSize(452, 592)},
        {"contact_info_files_narrow", [](QWidget* p) { return contactInfo(p, true, 1); }, QSize(300, 560)},
        {"contact_info_empty_narrow", [](QWidget* p) { return contactInfo(p, false, 2); }, QSize(240, 480)},
        {"image_lightbox", [](QWidget* p) { return new ImageLightbox("https://m/strand.png", loader(), {}, p); }, QSize(640, 420)},
        {"image_lightbox_failed", [](QWidget* p) { return new ImageLightbox("https://m/broken.png", loader(), {}, p); },
         QSize(640, 420)},
    };
}

}  // namespace

// Takes the function by name. Because entries() sits in the unnamed namespace, other gallery
// sources can use the same name without clashing at link time.
BRENVOLY_GALLERY_AREA("chat", entries);
