#pragma once
// The draft part of the test server: each user's sealed drafts, one per peer. "draft_put" keeps
// the draft (a cleared one as an empty blob, so the other devices learn of the clearing) unless
// the one held is newer, and pushes it to the user's other connections; "drafts" answers every
// draft of the user. The server never opens a blob. It plugs into TestServer through its frame
// hook.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "shared/util/json_util.h"
#include "support/test_server.h"

namespace brenvoly::testing {

class TestDraftServer : public QObject {
    Q_OBJECT
public:
    struct StoredDraft {
        QString blob;         // as the client sent it; empty for a cleared draft
        QDateTime updatedAt;  // UTC
    };

    explicit TestDraftServer(TestServer& server, QObject* parent = nullptr);

    // false: "drafts" stays unanswered.
    void setAnswerDrafts(bool answer) { answerDrafts_ = answer; }
    // The drafts of `user` by peer user name.
    QMap<QString, StoredDraft> drafts(const QString& user) const { return drafts_.value(user.toLower()); }

signals:
    void draftStored(const QString& user, const QString& peer);

private:
    void onPut(const TestClient& from, const Json& frame);
    void onDrafts(const TestClient& from, const Json& frame);

    TestServer& server_;
    QMap<QString, QMap<QString, StoredDraft>> drafts_;  // user -> peer -> draft
    bool answerDrafts_ = true;
};

}  // namespace brenvoly::testing
