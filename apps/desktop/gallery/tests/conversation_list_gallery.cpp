// Gallery: the conversation rows of the main screen's sidebar as the App's list shows them, with
// its own model and delegate (no widget per row), so the walks read, point at and tab through
// what a user of the App meets: the archived shelf, a selected, pinned, online row with badges and
// unread messages, a muted one, a typing one, long names and previews, an empty conversation; and
// the same rows fed with what a peer can send (markup, an image tag, a name of 1 MiB, a megabyte
// of text in each of its shapes).
#include <QListView>

#include "desktop/ui/conversation_list.h"
#include "shared/util/async.h"
#include "shared/util/json_util.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/hostile_texts.h"
#include "support/hostile_texts.h"

using namespace brenvoly;
using brenvoly::gallery::GalleryEntry;

namespace {

const QString kMe = QStringLiteral("anna@brenvoly.de");

QDateTime minutesAgo(int minutes) {
    return QDateTime::currentDateTimeUtc().addSecs(-60 * minutes);
}

Message text(const QString& id, const QString& from, const QString& to, const QString& body, int ago) {
    return Message(id, from, to, body, MessageType::text, minutesAgo(ago), MessageStatus::read);
}

ConversationRow row(Conversation conversation) {
    ConversationRow r;
    r.conversation = std::move(conversation);
    return r;
}

// The App's list of conversation rows, as high as its rows (or, given a height, that high and
// scrolling): its model, and the view set up as the main screen sets it up (delegate, look, keys,
// clicks, right click, long press, swipe). Opening a row marks it selected; deleting and the
// actions open the App's own dialogs, with nothing behind them to change.
class RowsView : public QListView {
public:
    RowsView(QList<ConversationRow> rows, QWidget* parent, int height = 0)
        : QListView(parent), model_(new ConversationListModel(this)), height_(height) {
        ConversationRowActions actions;
        actions.activate = [this](int at) {
            QList<ConversationRow> marked = model_->rows();
            if (at < 0 || at >= marked.size() || marked.at(at).kind != ConversationRow::Kind::conversation) return;
            for (qsizetype i = 0; i < marked.size(); ++i) marked[i].selected = i == at;
            model_->setRows(std::move(marked));
        };
        actions.remove = [this](const QString& jid) {
            if (const ConversationRow* r = rowOf(jid)) confirmDeleteConversation(this, r->conversation, {});
        };
        actions.openActions = [this](const QString& jid) {
            if (const ConversationRow* r = rowOf(jid)) {
                startDetached(ConversationActionsSheet::show(this, ConversationFlags{}, conversationTitle(r->conversation), {}),
                              QStringLiteral("showing the conversation actions"));
            }
        };
        actions.dismiss = actions.remove;
        setUpConversationRowsView(this, model_, std::move(actions));
        setVerticalScrollBarPolicy(height > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        model_->setRows(std::move(rows));
    }
    QSize sizeHint() const override {
        if (height_ > 0) return {480, height_};
        int height = 0;
        for (int i = 0; i < model_->rowCount(); ++i) height += sizeHintForRow(i);
        return {480, height};
    }

private:
    const ConversationRow* rowOf(const QString& jid) const {
        for (const ConversationRow& r : model_->rows()) {
            if (r.kind == ConversationRow::Kind::conversation && r.conversation.jid() == jid) return &r;
        }
        return nullptr;
    }

    ConversationListModel* model_;
    int height_;
};

QList<ConversationRow> sampleRows() {
    const QString joerg = QStringLiteral("jörg@brenvoly.de");
    QList<ConversationRow> rows;
    ConversationRow shelf;
    shelf.kind = ConversationRow::Kind::archivedShelf;
    shelf.archivedCount = 4;
    shelf.archivedUnread = 2;
    rows << shelf;

    ConversationRow pinned = row(Conversation(joerg, QStringLiteral("Jörg Müller"),
                                              {text("1", joerg, kMe, QStringLiteral("Bis später! 👋"), 60)}, minutesAgo(60), 3));
    pinned.selected = true;
    pinned.online = true;
    pinned.pinned = true;
    pinned.badges = ConversationBadges{QStringLiteral("🛡️"), QStringLiteral("Song"), QStringLiteral("abends"), false};
    rows << pinned;

    const QString eva = QStringLiteral("eva@brenvoly.de");
    Json picture = {{"type", "image"}, {"fileUrl", "/p.png"}, {"fileName", "urlaub.png"}};
    ConversationRow muted = row(Conversation(eva, QStringLiteral("Eva"),
                                             {text("2", eva, kMe, json::fromStd(json::dump(picture)), 70).forDisplay()},
                                             minutesAgo(70), 1));
    muted.muted = true;
    rows << muted;

    const QString bjoern = QStringLiteral("bjoern@brenvoly.de");
    ConversationRow typing = row(Conversation(bjoern, QString(), {text("3", kMe, bjoern, QStringLiteral("ok"), 90)},
                                              minutesAgo(130), 0, true));
    typing.online = true;
    typing.badges = ConversationBadges{std::nullopt, std::nullopt, QStringLiteral("always"), false};
    rows << typing;

    const QString lang = QStringLiteral("lang@brenvoly.de");
    rows << row(Conversation(lang, QStringLiteral("Ein sehr langer Name, der abgeschnitten werden muss, Ümlaut"),
                             {text("4", lang, kMe,
                                   QStringLiteral("Eine lange Vorschau, die ebenfalls mit einer Ellipse endet, weil sie "
                                                  "nicht in eine Zeile passt."),
                                   60 * 24 * 3)},
                             minutesAgo(60 * 24 * 3)));
    rows << row(Conversation(QStringLiteral("leer@brenvoly.de"), QString()));
    return rows;
}

// A row for each hard text a peer can send, as name (every other row) and as last message, in
// every state a row paints.
QList<ConversationRow> hardTextRows() {
    QList<ConversationRow> rows;
    int i = 0;
    for (const auto& hard : brenvoly::testing::hostileTexts()) {
        const QString jid = QStringLiteral("h%1@brenvoly.de").arg(i);
        ConversationRow r = row(Conversation(jid, i % 2 ? hard.text : QString::fromLatin1(hard.name),
                                             {text(QString::number(i), jid, kMe, hard.text, 60 - i)}, minutesAgo(60), i * 7));
        r.online = i % 2 == 0;
        r.muted = i == 3;
        r.pinned = i < 2;
        r.selected = i == 4;
        if (i == 0) r.badges.trustEmoji = QStringLiteral("🛡️");
        rows << r;
        ++i;
    }
    return rows;
}

// A thousand conversations, the newest first, each with a name, a preview and a few unread ones.
QList<ConversationRow> thousandRows() {
    QList<ConversationRow> rows;
    rows.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const QString jid = QStringLiteral("kontakt%1@brenvoly.de").arg(i);
        ConversationRow r = row(Conversation(jid, QStringLiteral("Kontakt Nr. %1 – Jürgen").arg(i),
                                             {text(QString::number(i), jid, kMe, QStringLiteral("Grüße aus Köln, Nachricht %1").arg(i), i)},
                                             minutesAgo(i), i % 4));
        r.online = i % 3 == 0;
        rows << r;
    }
    return rows;
}

// Names, previews and badges made of markup and an image tag, and a name of 1 MiB.
QList<ConversationRow> hostileRows() {
    using namespace brenvoly::gallery;
    const QString imageJid = hostileImage() + QStringLiteral("@brenvoly.de");
    const QString markupJid = QStringLiteral("markup@brenvoly.de");
    const QString lang = QStringLiteral("lang@brenvoly.de");
    ConversationRow first = row(Conversation(imageJid, hostileImage(), {text("1", imageJid, kMe, hostileMarkup(), 10)},
                                             minutesAgo(60), 2));
    first.selected = true;
    first.online = true;
    first.pinned = true;
    first.badges = ConversationBadges{hostileImage(), hostileMarkup(), hostileImage(), false};
    ConversationRow second = row(Conversation(markupJid, hostileMarkup(), {text("2", markupJid, kMe, hostileImage(), 10)},
                                              minutesAgo(60)));
    second.muted = true;
    return {first, second,
            row(Conversation(lang, hostileHugeName(), {text("3", kMe, lang, hostileMarkup(), 10)}, minutesAgo(60)))};
}

QList<GalleryEntry> chatEntries() {
    return {
        {"conversation_rows", [](QWidget* p) { return new RowsView(sampleRows(), p); }, {}, 480},
        {"conversation_rows_hostile", [](QWidget* p) { return new RowsView(hardTextRows(), p); }, {}, 480},
        {"conversation_rows_1000", [](QWidget* p) { return new RowsView(thousandRows(), p, 560); }, {}, 480},
    };
}

QList<GalleryEntry> hostileEntries() {
    return {
        {"conversation_rows", [](QWidget* p) { return new RowsView(hostileRows(), p); }, {}, 480},
        {"conversation_rows_narrow", [](QWidget* p) { return new RowsView(hostileRows(), p); }, {}, 320},  // the sidebar
    };
}

}  // namespace

BRENVOLY_GALLERY_AREA("chat", chatEntries);
BRENVOLY_GALLERY_AREA("hostile", hostileEntries);
