// Draft sync between two devices of one user, through a recording transport.
#include "shared/backup/history_backup_crypto.h"
#include "shared/drafts/draft_sync_service.h"
#include "support/task_wait.h"

#include <gtest/gtest.h>
#include <vector>

namespace brenvoly {
namespace {

using brenvoly::testing::waitTask;

// The time travels beside the sealed blob, not inside it.
struct Put {
    QString peer;
    QString blob;
    QDateTime updatedAt;
};

// Nothing is delivered from here to the other device. A test takes a recorded put and hands it to
// the other service itself, which lets it alter, repeat or delay the message.
class RecordingTransport : public DraftSyncTransport {
public:
    void putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt) override {
        puts.append({peer, blob, updatedAt});
    }
    void requestDrafts() override { ++requests; }
    QList<Put> puts;
    int requests = 0;
};

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'765'874'730'000, Qt::UTC);

class DraftSyncTest : public ::testing::Test {
protected:
    // Both services read the fixture's `now` through a lambda, so a test moves the clock by
    // assigning to it. The same password and user name on both sides give the same key, without
    // which neither could open the other's blobs.
    DraftSyncTest() : here(&hereTransport, [this] { return now; }), there(&thereTransport, [this] { return now; }) {
        here.init(QStringLiteral("pw"), QStringLiteral("alice"));
        there.init(QStringLiteral("pw"), QStringLiteral("alice"));
    }
    // The blob that `there` sends for `text`.
    QString blobFor(const QString& text) {
        // This also stores the draft in `there` and adds a put to thereTransport. hereTransport
        // stays untouched, so tests can still count what `here` sends.
        waitTask(there.speichere(QStringLiteral("bob"), text));
        return thereTransport.puts.last().blob;
    }

    QDateTime now = kNow;
    RecordingTransport hereTransport;
    RecordingTransport thereTransport;
    DraftSyncService here;
    DraftSyncService there;
};

TEST_F(DraftSyncTest, ALeadingByteOrderMarkSurvivesInTextAndMarker) {
    // The last text is nothing but the mark; it must still count as a draft and not as blank text,
    // which would mean removal.
    for (const QString& text : {QStringLiteral("\uFEFFEntwurf"), QStringLiteral("\uFEFF\uFEFF x"), QStringLiteral("\uFEFF")}) {
        SCOPED_TRACE(text.toStdString());
        // Each round needs a later time, because a draft for the same peer that is not newer would
        // be refused.
        now = now.addSecs(1);
        // Sealing by hand allows setting `at`, which speichere() leaves empty. The key is derived
        // from the values given to init(), so `here` can open the blob.
        const QString blob = DraftSyncService::sealDraft(
            HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice")),
            Draft{text, QStringLiteral("\uFEFFmarke"), now});
        EXPECT_TRUE(waitTask(here.uebernehme(QStringLiteral("bob"), blob, now)));
        ASSERT_TRUE(here.fuer(QStringLiteral("bob")));
        EXPECT_EQ(here.fuer(QStringLiteral("bob"))->text, text);
        EXPECT_EQ(here.fuer(QStringLiteral("bob"))->at, QStringLiteral("\uFEFFmarke"));
    }
    // And typed here, then taken over on the other device.
    waitTask(here.speichere(QStringLiteral("carol"), QStringLiteral("\uFEFFhallo")));
    const Put put = hereTransport.puts.last();
    EXPECT_TRUE(waitTask(there.uebernehme(put.peer, put.blob, put.updatedAt)));
    EXPECT_EQ(there.fuer(QStringLiteral("carol"))->text, QStringLiteral("\uFEFFhallo"));
}

// A lenient decoder would skip the added white space and get the same bytes. The blob must be
// refused all the same, so that one sealed content has just one accepted spelling.
TEST_F(DraftSyncTest, ABlobWithNonCanonicalBase64IsIgnored) {
    const QString blob = blobFor(QStringLiteral("sauber"));
    const QStringList parts = blob.split(QLatin1Char('.'));
    // Same bytes, other text: a line break inside, or a blank at the end.
    for (const QString& bad : {parts[0] + QStringLiteral(".") + parts[1].left(4) + QStringLiteral("\n") + parts[1].mid(4),
                               parts[0] + QStringLiteral(" .") + parts[1]}) {
        EXPECT_FALSE(waitTask(here.uebernehme(QStringLiteral("bob"), bad, now)));
    }
    EXPECT_FALSE(here.fuer(QStringLiteral("bob")));
    // The untouched blob is accepted with the same time, so the refused ones have left no draft
    // and no time behind.
    EXPECT_TRUE(waitTask(here.uebernehme(QStringLiteral("bob"), blob, now)));
}

TEST_F(DraftSyncTest, DraftTravelsToTheOtherDevice) {
    waitTask(here.speichere(QStringLiteral("bob"), QStringLiteral("  halb fertig ")));
    ASSERT_EQ(hereTransport.puts.size(), 1);
    const Put put = hereTransport.puts[0];
    EXPECT_EQ(put.peer, QStringLiteral("bob"));
    EXPECT_EQ(put.updatedAt, kNow);
    // The one dot separates the nonce from the ciphertext, both in base64.
    EXPECT_EQ(put.blob.count(QLatin1Char('.')), 1);
    EXPECT_EQ(here.fuer(QStringLiteral("bob"))->text, QStringLiteral("  halb fertig "));

    EXPECT_TRUE(waitTask(there.uebernehme(put.peer, put.blob, put.updatedAt)));
    const auto draft = there.fuer(QStringLiteral("bob"));
    ASSERT_TRUE(draft);
    // Blanks around the text are part of the draft and are not trimmed.
    EXPECT_EQ(draft->text, QStringLiteral("  halb fertig "));
    EXPECT_TRUE(draft->at.isEmpty());
    EXPECT_EQ(draft->updatedAt, kNow);

    // Asking for the drafts only sends the request; what comes back is applied through the other
    // methods.
    here.anfordern();
    EXPECT_EQ(hereTransport.requests, 1);
}

// Text made only of blanks counts as no draft: the local one is dropped, and a put with an empty
// blob goes out, which the receiving side takes as a removal.
TEST_F(DraftSyncTest, BlankTextClearsAndSendsAnEmptyBlob) {
    waitTask(here.speichere(QStringLiteral("bob"), QStringLiteral("x")));
    waitTask(here.speichere(QStringLiteral("bob"), QStringLiteral("   ")));
    ASSERT_EQ(hereTransport.puts.size(), 2);
    EXPECT_TRUE(hereTransport.puts[1].blob.isEmpty());
    EXPECT_FALSE(here.fuer(QStringLiteral("bob")));
}

TEST_F(DraftSyncTest, NewerDraftWins) {
    const QString blob = blobFor(QStringLiteral("erste"));
    ASSERT_TRUE(waitTask(here.uebernehme(QStringLiteral("bob"), blob, kNow)));
    struct Case {
        const char* name;
        qint64 offsetMs;
        bool changes;
    } cases[] = {{"same time", 0, false}, {"older", -1, false}, {"one ms later", 1, true}};
    // Only the time passed in decides, since the blobs are all sealed at the same `now`. A draft
    // must be later by at least a millisecond; a tie keeps the one already held. The order of the
    // rows matters, because the last one replaces the text checked below.
    for (const auto& c : cases) {
        EXPECT_EQ(waitTask(here.uebernehme(QStringLiteral("bob"), blobFor(QString::fromLatin1(c.name)),
                                           kNow.addMSecs(c.offsetMs))),
                  c.changes)
            << c.name;
    }
    EXPECT_EQ(here.fuer(QStringLiteral("bob"))->text, QStringLiteral("one ms later"));
    // An empty blob removes the draft whatever its time; a second removal changes nothing.
    EXPECT_TRUE(waitTask(here.uebernehme(QStringLiteral("bob"), QString(), kNow.addDays(-1))));
    EXPECT_FALSE(here.fuer(QStringLiteral("bob")));
    // The result tells whether something changed, and there is nothing left to remove.
    EXPECT_FALSE(waitTask(here.uebernehme(QStringLiteral("bob"), QString(), kNow)));
}

TEST_F(DraftSyncTest, BlobsThatDoNotOpenAreIgnored) {
    const QString good = blobFor(QStringLiteral("gut"));
    const QString nonce = good.section(QLatin1Char('.'), 0, 0);
    const QString cipher = good.section(QLatin1Char('.'), 1, 1);
    QString flipped = cipher;
    // One base64 letter is swapped for another, so the text still decodes and the failure comes
    // only when the ciphertext is opened.
    flipped[2] = flipped[2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString foreign = DraftSyncService::sealDraft(
        HistoryBackupCrypto::deriveBackupKey(QStringLiteral("other"), QStringLiteral("alice")), Draft{"fremd", "", kNow});
    // This blob is sealed with the right key and opens, but it holds a JSON array where an object
    // is expected.
    const QString notJson = [&] {
        const SealedBody s = HistoryBackupCrypto::encryptBody(
            HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice")), "[1]");
        return json::base64(s.nonce) + QLatin1Char('.') + json::base64(s.ciphertext);
    }();
    // This one opens to an object as well, but its text is a number.
    const QString badType = [&] {
        const SealedBody s = HistoryBackupCrypto::encryptBody(
            HistoryBackupCrypto::deriveBackupKey(QStringLiteral("pw"), QStringLiteral("alice")), R"({"text":5})");
        return json::base64(s.nonce) + QLatin1Char('.') + json::base64(s.ciphertext);
    }();
    // The rows fail at different stages: the split at the dot, the base64, the opening, and last
    // the content. In each case the blob is ignored without an exception.
    struct Case {
        const char* name;
        QString blob;
    } cases[] = {{"no dot", nonce + cipher},
                 {"two dots", good + QStringLiteral(".x")},
                 {"bad base64", nonce + QStringLiteral(".!!")},
                 {"changed ciphertext", nonce + QLatin1Char('.') + flipped},
                 {"other password", foreign},
                 {"not an object", notJson},
                 {"text of the wrong type", badType}};
    for (const auto& c : cases) {
        EXPECT_FALSE(waitTask(here.uebernehme(QStringLiteral("bob"), c.blob, kNow))) << c.name;
        EXPECT_FALSE(here.fuer(QStringLiteral("bob"))) << c.name;
    }
    // The good blob has the same peer and time as the bad ones, so it would be refused as not
    // newer if one of them had left a trace.
    EXPECT_TRUE(waitTask(here.uebernehme(QStringLiteral("bob"), good, kNow)));
}

TEST_F(DraftSyncTest, ListAppliesEntriesAndFailsOnWrongTypes) {
    const QString blob = blobFor(QStringLiteral("aus der Liste"));
    const std::string iso = json::toStd(json::isoUtc(kNow));
    // Only the entry for bob is complete. A missing time, an element that is no object and a null
    // peer are skipped without stopping the list.
    Json list = Json::array({
        Json{{"peer", "carol"}, {"blob", json::toStd(blob)}},  // no time: skipped
        Json{{"peer", "bob"}, {"blob", json::toStd(blob)}, {"updatedAt", iso}},
        "not an object",
        Json{{"peer", nullptr}, {"blob", json::toStd(blob)}, {"updatedAt", iso}},
    });
    // The answer is true as soon as one entry changed something, even if others were skipped.
    EXPECT_TRUE(waitTask(here.uebernehmeListe(list)));
    EXPECT_EQ(here.fuer(QStringLiteral("bob"))->text, QStringLiteral("aus der Liste"));
    EXPECT_FALSE(here.fuer(QStringLiteral("carol")));
    EXPECT_FALSE(waitTask(here.uebernehmeListe(list)));  // nothing newer

    // A peer of the wrong type, here a number, is an error, unlike a null one.
    Json broken = Json::array({Json{{"peer", "dave"}, {"blob", json::toStd(blob)}, {"updatedAt", iso}},
                               Json{{"peer", 7}, {"blob", ""}, {"updatedAt", iso}}});
    EXPECT_THROW(waitTask(here.uebernehmeListe(broken)), DraftSyncError);
    // Entries are applied in order and not rolled back, so a caller that catches the error may
    // still have new drafts to show.
    EXPECT_TRUE(here.fuer(QStringLiteral("dave")));  // applied before the failure
}

TEST_F(DraftSyncTest, NothingWithoutKeyOrPeer) {
    DraftSyncService keyless(&hereTransport);
    // An empty password leaves the service without a key, so it neither sends nor takes over
    // drafts.
    keyless.init(QString(), QStringLiteral("alice"));
    waitTask(keyless.speichere(QStringLiteral("bob"), QStringLiteral("x")));
    EXPECT_TRUE(hereTransport.puts.isEmpty());
    // blobFor() sends through the other transport, so the check for an empty hereTransport below
    // still holds.
    EXPECT_FALSE(waitTask(keyless.uebernehme(QStringLiteral("bob"), blobFor(QStringLiteral("x")), kNow)));
    waitTask(here.speichere(QString(), QStringLiteral("x")));
    EXPECT_TRUE(hereTransport.puts.isEmpty());

    // After clear() the previous user's key and drafts are gone.
    waitTask(here.speichere(QStringLiteral("bob"), QStringLiteral("x")));
    here.clear();
    EXPECT_FALSE(here.fuer(QStringLiteral("bob")));
    // The time is a day later, so this refusal cannot come from the age of the draft, only from
    // the missing key.
    EXPECT_FALSE(waitTask(here.uebernehme(QStringLiteral("bob"), blobFor(QStringLiteral("y")), kNow.addDays(1))));
}

TEST_F(DraftSyncTest, IncomingDraftFrames) {
    const QString blob = blobFor(QStringLiteral("vom Laptop"));
    const std::string iso = json::toStd(json::isoUtc(kNow));
    auto frame = [](const char* type, Json payload) { return Json{{"type", type}, {"payload", std::move(payload)}}; };
    struct Case {
        const char* name;
        Json frame;
        bool changes;
    };
    // The rows share one service, so their order matters. "same put again" changes nothing because
    // the time is equal, and "cleared, no blob" then removes the draft although its time is equal
    // too, since a missing blob counts as an empty one. Frames with a wrong type, shape or time
    // give false and do not throw.
    const std::vector<Case> cases = {
        {"other type", frame("message", Json{{"peer", "bob"}, {"blob", json::toStd(blob)}, {"updatedAt", iso}}), false},
        {"payload not an object", Json{{"type", "draft_put"}, {"payload", "x"}}, false},
        {"no peer", frame("draft_put", Json{{"blob", json::toStd(blob)}, {"updatedAt", iso}}), false},
        {"no time", frame("draft_put", Json{{"peer", "bob"}, {"blob", json::toStd(blob)}}), false},
        {"bad time", frame("draft_put", Json{{"peer", "bob"}, {"blob", json::toStd(blob)}, {"updatedAt", "bald"}}), false},
        {"put", frame("draft_put", Json{{"peer", "bob"}, {"blob", json::toStd(blob)}, {"updatedAt", iso}}), true},
        {"same put again", frame("draft_put", Json{{"peer", "bob"}, {"blob", json::toStd(blob)}, {"updatedAt", iso}}), false},
        {"cleared, no blob", frame("draft_put", Json{{"peer", "bob"}, {"updatedAt", iso}}), true},
        {"drafts not a list", frame("drafts", Json{{"drafts", Json::object()}}), false},
        {"drafts", frame("drafts", Json{{"drafts", Json::array({Json{{"peer", "carol"}, {"blob", json::toStd(blob)},
                                                                     {"updatedAt", iso}}})}}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waitTask(here.handleFrame(c.frame)), c.changes) << c.name;
    }
    // bob's draft was put and then removed by the rows above; carol's came from the list.
    EXPECT_FALSE(here.fuer(QStringLiteral("bob")));
    EXPECT_EQ(here.fuer(QStringLiteral("carol"))->text, QStringLiteral("vom Laptop"));
    // Only the type is looked at, so a frame without a payload passes. The name must match in
    // full: "draft" is not enough.
    EXPECT_TRUE(DraftSyncService::isDraftFrame(Json{{"type", "drafts"}}));
    EXPECT_FALSE(DraftSyncService::isDraftFrame(Json{{"type", "draft"}}));
}

// An empty `at` is left out instead of being written as "". updatedAt is not written in either
// case, so the receiver has to get it beside the blob.
TEST(DraftJson, AtOnlyWhenSet) {
    EXPECT_EQ(json::dump(Draft{"hi", "", kNow}.toJson()), R"({"text":"hi"})");
    EXPECT_EQ(json::dump(Draft{"hi", "m1", kNow}.toJson()), R"({"text":"hi","at":"m1"})");
}

}  // namespace
}  // namespace brenvoly
