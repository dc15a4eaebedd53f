// The screens that show every conversation (the home tab's list, the contacts tab) follow the
// engine's changes once per turn of the event loop: a burst of frames handled in one turn costs
// them one rebuild, not one per frame, and they still end showing the last frame's state. Direct
// calls (selecting a row, the archive view) still show at once.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "desktop/ui/contacts_screen.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "shared/models/jid.h"
#include "shared/util/json_util.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

constexpr int kPeers = 3;
constexpr int kFrames = 200;

Json frame(const char* type, Json payload) {
    Json f = Json::object();
    f["type"] = type;
    f["payload"] = std::move(payload);
    return f;
}

Json conversationsFrame() {
    Json listed = Json::array();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < kPeers; ++i) {
        Json entry = Json::object();
        entry["jid"] = json::toStd(normalizeJid(QStringLiteral("peer%1").arg(i)));
        entry["lastActivity"] = json::toStd(json::isoUtc(start.addSecs(i)));
        listed.push_back(std::move(entry));
    }
    Json payload = Json::object();
    payload["conversations"] = std::move(listed);
    return frame("conversations", std::move(payload));
}

Json ownDeviceFrame(int i) {
    Json p = Json::object();
    p["contactJid"] = "alice";
    p["deviceName"] = json::toStd(QStringLiteral("Gerät %1").arg(i));
    p["platform"] = "linux";
    return frame("peer_device_added", std::move(p));
}

// Counts every change a model reports.
struct ChangeCount {
    explicit ChangeCount(QAbstractItemModel& model) {
        auto count = [this] { ++n; };
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context, count);
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context, count);
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context, count);
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, count);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, count);
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, count);
    }
    QObject context;
    int n = 0;
};

// Whether every conversation row of `rows` ends with a message that names `text`.
bool allRowsEndWith(const QList<ConversationRow>& rows, const QString& text) {
    int seen = 0;
    for (const ConversationRow& r : rows) {
        if (r.kind != ConversationRow::Kind::conversation) continue;
        const QList<Message>& messages = r.conversation.messages();
        if (messages.isEmpty() || !messages.last().body().contains(text)) return false;
        ++seen;
    }
    return seen == kPeers;
}

// Lets the event loop run until a zero-delay timer started now has fired.
bool oneTurnPassed() {
    bool ran = false;
    QObject context;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    return waitUntil([&ran] { return ran; });
}

class ScreenRebuildsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        a = std::make_unique<AppRoot>(env, dir.path() + QStringLiteral("/a"));
        ASSERT_TRUE(a->waitReady());
        ASSERT_TRUE(a->loginThroughScreen(QStringLiteral("alice"), QStringLiteral("pw-alice")));
        ASSERT_TRUE(a->waitLoginSetUp(QStringLiteral("alice")));
        ASSERT_TRUE(waitUntil([this] { return a->screen<MainScreen>() != nullptr; }));
        a->chat().handleIncomingMessage(conversationsFrame());
        ASSERT_TRUE(waitUntil([this] { return a->chat().conversations().size() == kPeers; }));
    }

    QTemporaryDir dir;
    AppServerEnv env;
    std::unique_ptr<AppRoot> a;
};

struct Tab {
    const char* name;
    int railButton;
    std::function<ConversationListModel*(AppRoot&)> model;
};

TEST_F(ScreenRebuildsTest, FramesOfOneTurnRebuildAListOfConversationsOnce) {
    const Tab tabs[] = {
        {"home", 0,
         [](AppRoot& root) {
             MainScreen* main = root.screen<MainScreen>();
             return main ? &main->conversationList()->model() : nullptr;
         }},
        {"contacts", 1,
         [](AppRoot& root) {
             ContactsScreen* contacts = root.screen<ContactsScreen>();
             return contacts ? &contacts->model() : nullptr;
         }},
    };
    int round = 0;
    for (const Tab& tab : tabs) {
        SCOPED_TRACE(tab.name);
        a->router().shell()->railButtons().at(tab.railButton)->click();
        ConversationListModel* model = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            model = tab.model(*a);
            return model && model->rowCount() >= kPeers;
        }));
        // Whatever the tab's start scheduled is done before counting.
        ASSERT_TRUE(oneTurnPassed());

        ChangeCount changes(*model);
        for (int i = 0; i < kFrames; ++i) a->chat().handleIncomingMessage(ownDeviceFrame(round * kFrames + i));
        const QString last = QStringLiteral("Gerät %1").arg(round * kFrames + kFrames - 1);
        ASSERT_TRUE(waitUntil([&] { return allRowsEndWith(model->rows(), last); }));
        // One rebuild: at most one report per row, however many frames came.
        EXPECT_LE(changes.n, kPeers) << "changes reported for " << kFrames << " frames";
        ++round;
    }
}

// Selecting a conversation and the archive view are the user's own steps: they show at once.
TEST_F(ScreenRebuildsTest, DirectStepsShowAtOnce) {
    ConversationList* list = a->screen<MainScreen>()->conversationList();
    ASSERT_TRUE(waitUntil([&] { return list->model().rowCount() == kPeers; }));
    const QString peer = normalizeJid(QStringLiteral("peer1"));
    list->setSelectedJid(peer);
    int selected = 0;
    for (const ConversationRow& r : list->model().rows()) selected += r.selected && r.conversation.jid() == peer;
    EXPECT_EQ(selected, 1);
    list->setArchiveView(true);
    ASSERT_FALSE(list->model().rows().isEmpty());
    EXPECT_EQ(list->model().rows().first().kind, ConversationRow::Kind::leaveArchive);
    list->setArchiveView(false);
    EXPECT_EQ(list->model().rowCount(), kPeers);
}

}  // namespace
}  // namespace brenvoly::testing
