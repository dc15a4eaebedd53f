#pragma once
// The local message history of the logged-in account: saved messages, the offline outbox of
// plaintexts not yet sent, and the deletion records of conversations. One SQLite file per account
// in the application-support folder. Each operation answers a task, so the UI thread never waits
// for a write or a long read:
// - Writes, the opening of a file and long reads (a whole conversation, the conversation list,
//   the outbox) run on the store's own worker thread.
// - Small reads (a page of at most kCallingThreadPageLimit messages, contains, deletedAt) are
//   answered at once on the calling thread through a read-only connection (WAL lets it read
//   beside the writer, and it never waits for a lock) when the file is open and no write is
//   queued; otherwise they queue on the worker like the rest.
//
// Ordering: operations take effect in the order they were called; a read sees every write
// called before it (a read on the calling thread is only made while no write is queued). An
// operation works on the file of the account that was current when it was called; after an
// account switch the earlier file finishes its queued work and is closed, so no message of one
// account lands in another account's file. Failures of the file system or the database end the
// task with MessageStoreError; they are not logged here. The store is called from one thread.
#include "desktop/services/sqlite_database.h"
#include "shared/models/message.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace brenvoly {

class MessageStoreError : public StorageError {
public:
    using StorageError::StorageError;
};

// One queued plaintext message.
struct OutboxEntry {
    QString body;
    QString clientId;
    QDateTime createdAt;  // UTC
    QString toJid;
};

// One message for MessageStore::saveAll.
struct MessageStoreItem {
    QString conversationJid;
    Message message;
    QString direction;
};

class MessageStore {
public:
    // Rows written per transaction by saveAll.
    static constexpr int kSaveBatch = 1000;
    // The largest page answered on the calling thread.
    static constexpr int kCallingThreadPageLimit = 200;

    using Clock = std::function<QDateTime()>;

    // `supportDir`: the per-user application-support folder that holds the database files. Without
    // one (empty) every operation fails: the files are never looked for anywhere else.
    // `clock`: the time written as a conversation's deletion time.
    explicit MessageStore(QString supportDir, Clock clock = &QDateTime::currentDateTimeUtc);
    ~MessageStore();

    // Runs every queued job to its end and hands each answer to its waiter now, again for the
    // jobs those waiters queue in turn (a bounded number of rounds). The owner calls it while
    // it is still whole, before it is torn down: no task is left waiting on a store that is gone
    // (its frame would never be freed, or be resumed after its owner died).
    void settle();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // Takes the account whose file the next operations use. Opens nothing itself.
    QCoro::Task<void> setAccount(QString account);
    // The current account as normalised (lower case); empty before the first login.
    QString account() const;

    // Stores `message` unless the conversation was deleted at or after its time or the message
    // itself was deleted on this device; the first stored copy of a message wins. A message is
    // known by its conversation, its direction ("sent" or "received") and its id: the two sides
    // choose ids on their own, so the same id may stand for one message of each side.
    QCoro::Task<void> save(QString conversationJid, Message message, QString direction);
    // Stores many messages under the rules of `save`, in list order, kSaveBatch rows per
    // transaction (a restored history of thousands of messages is a few commits, not one per
    // message). Answers how many rows were added. A failure rolls back the batch under way;
    // batches committed before it stay.
    QCoro::Task<int> saveAll(QList<MessageStoreItem> items);
    // The conversation's messages, oldest first. With `newest` >= 0 only the newest `newest` of
    // them (still oldest first), for loading a long history page by page.
    QCoro::Task<QList<Message>> getForConversation(QString conversationJid, int newest = -1);
    QCoro::Task<QStringList> conversationJids();
    // Whether the conversation holds the id (of that direction, or of either).
    QCoro::Task<bool> contains(QString conversationJid, QString id, std::optional<QString> direction = std::nullopt);
    // Those of `ids` (of one direction) the conversation holds or that were deleted on this
    // device, in one query.
    QCoro::Task<QSet<QString>> heldOrDeleted(QString conversationJid, QString direction, QStringList ids);
    QCoro::Task<std::optional<QDateTime>> deletedAt(QString conversationJid);

    // An entry with the same client id already queued stays unchanged.
    QCoro::Task<void> enqueueOutbox(QString clientId, QString toJid, QString body, QDateTime createdAt);
    // Oldest first.
    QCoro::Task<QList<OutboxEntry>> getOutbox();
    QCoro::Task<void> dequeueOutbox(QString clientId);

    // Removes the conversation's messages and queued entries and records the deletion time, all
    // in one transaction.
    QCoro::Task<void> deleteConversation(QString conversationJid);
    // Removes the message and remembers it as deleted, so no restore or catch-up brings it back.
    QCoro::Task<void> deleteMessage(QString conversationJid, QString id, QString direction);

    // Lower case: user names that differ only in case are one account.
    static QString normaliseAccount(const QString& name);
    // The database file name of a normalised account: "messages_v1.db" for the empty account,
    // "messages_v1_" + account + ".db" when the account uses only a-z, 0-9, "_", "." and "-";
    // any other character is written as "%" and two hex digits per UTF-8 byte, so two different
    // names never share a file.
    static QString fileNameForAccount(const QString& account);

    class AccountFile;  // the worker-side state of one account's file

private:
    enum class Kind { Read, Write };
    template <typename T>
    QCoro::Task<T> run(std::function<T(AccountFile&)> job, Kind kind = Kind::Read);
    QCoro::Task<void> runWrite(std::function<void(AccountFile&)> job);
    // The read's answer on the calling thread, or none when it has to queue on the worker.
    template <typename T, typename Read>
    std::optional<T> readHere(Read&& read);

    QString dir_;
    Clock clock_;
    QString account_;
    std::shared_ptr<AccountFile> current_;
    QThread* owner_;                          // the thread the store is called from
    std::unique_ptr<SqliteDatabase> reader_;  // read-only, on current_'s file, that thread only
    QThreadPool worker_;
    quint64 jobsQueued_ = 0;  // jobs handed to worker_, counted on the owner's thread
};

}  // namespace brenvoly
