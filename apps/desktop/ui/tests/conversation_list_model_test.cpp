// The conversation list's model: each rebuild is reported row by row (inserts, removals, moves,
// data changes), never as a reset, and the model stays consistent under Qt's model tester.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "desktop/ui/conversation_list.h"

namespace brenvoly {
namespace {

ConversationRow row(const QString& user, int unread = 0, bool pinned = false) {
    ConversationRow r;
    r.conversation = Conversation(user + QStringLiteral("@brenvoly.de"), QString(), {},
                                  QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), unread);
    r.pinned = pinned;
    return r;
}

ConversationRow shelf(int count, int unread) {
    ConversationRow r;
    r.kind = ConversationRow::Kind::archivedShelf;
    r.archivedCount = count;
    r.archivedUnread = unread;
    return r;
}

QStringList jids(const ConversationListModel& m) {
    QStringList out;
    for (const ConversationRow& r : m.rows()) {
        out << (r.kind == ConversationRow::Kind::conversation ? r.conversation.jid().section(QLatin1Char('@'), 0, 0)
                                                              : QStringLiteral("#shelf"));
    }
    return out;
}

struct Spies {
    explicit Spies(ConversationListModel& m)
        : reset(&m, &QAbstractItemModel::modelReset),
          inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          moved(&m, &QAbstractItemModel::rowsMoved),
          changed(&m, &QAbstractItemModel::dataChanged) {}
    void clear() {
        for (QSignalSpy* s : {&reset, &inserted, &removed, &moved, &changed}) s->clear();
    }
    QSignalSpy reset, inserted, removed, moved, changed;
};

TEST(ConversationListModel, ReportsEachChangeRowByRow) {
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spy(model);

    model.setRows({row("anna"), row("bert"), row("cleo")});
    EXPECT_EQ(jids(model), (QStringList{"anna", "bert", "cleo"}));
    EXPECT_EQ(spy.inserted.size(), 3);
    spy.clear();

    // The same rows again: nothing to report.
    model.setRows({row("anna"), row("bert"), row("cleo")});
    EXPECT_EQ(spy.inserted.size() + spy.removed.size() + spy.moved.size() + spy.changed.size(), 0);

    // A new message for cleo moves her to the top and changes her row; nothing else is touched.
    model.setRows({row("cleo", 1), row("anna"), row("bert")});
    EXPECT_EQ(jids(model), (QStringList{"cleo", "anna", "bert"}));
    EXPECT_EQ(spy.moved.size(), 1);
    ASSERT_EQ(spy.changed.size(), 1);
    EXPECT_EQ(spy.changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(model.index(0).data(ConversationListModel::UnreadRole).toInt(), 1);
    EXPECT_EQ(spy.inserted.size() + spy.removed.size(), 0);
    spy.clear();

    // Anna archived: her row goes, the shelf row comes in on top.
    model.setRows({shelf(1, 0), row("cleo", 1), row("bert")});
    EXPECT_EQ(jids(model), (QStringList{"#shelf", "cleo", "bert"}));
    EXPECT_EQ(spy.removed.size(), 1);
    EXPECT_EQ(spy.inserted.size(), 1);
    EXPECT_EQ(spy.changed.size(), 0);
    spy.clear();

    // The shelf's count changes in place; bert is pinned (changed) and moves above cleo.
    model.setRows({shelf(2, 3), row("bert", 0, true), row("cleo", 1), row("dora")});
    EXPECT_EQ(jids(model), (QStringList{"#shelf", "bert", "cleo", "dora"}));
    EXPECT_EQ(spy.changed.size(), 2);
    EXPECT_EQ(spy.moved.size(), 1);
    EXPECT_EQ(spy.inserted.size(), 1);

    // Everything gone: only removals.
    spy.clear();
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(spy.removed.size(), 4);
    EXPECT_EQ(spy.reset.size(), 0);
}

TEST(ConversationListModel, ArbitraryReorderingsEndInTheNewOrder) {
    // A table of before and after orders, each checked with the model tester running.
    const QList<std::pair<QStringList, QStringList>> cases = {
        {{"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
        {{"a", "b", "c"}, {"c", "x", "a"}},
        {{}, {"a", "b"}},
        {{"a"}, {"b"}},
        {{"a", "b", "c", "d", "e"}, {"b", "e", "f", "a"}},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.join(',').toStdString() + " -> " + after.join(',').toStdString());
        ConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QList<ConversationRow> rows;
        for (const QString& u : before) rows << row(u);
        model.setRows(rows);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        rows.clear();
        for (const QString& u : after) rows << row(u);
        model.setRows(rows);
        EXPECT_EQ(jids(model), after);
        EXPECT_EQ(reset.size(), 0);
    }
}

}  // namespace
}  // namespace brenvoly
