// Writes the seed corpus of fuzz_backup_restore into <dir>/fuzz_backup_restore/: entries and
// draft blobs sealed with the target's key, a list of entries and the two draft frames.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <iostream>

#include "backup_fuzz_keys.h"
#include "shared/backup/history_backup_crypto.h"
#include "shared/backup/history_backup_service.h"
#include "shared/drafts/draft_sync_service.h"

using namespace brenvoly;

namespace {
// The directory is created first because opening a file does not create missing parents.
// Truncating keeps a rerun from leaving the tail of a longer old seed. A file that can't be opened
// ends the whole program with code 1, so the seeds after it are not written.
void write(const QString& dir, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(dir);
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::cerr << "cannot write " << name.toStdString() << "\n";
        std::exit(1);
    }
    file.write(bytes);
}
QByteArray text(const Json& value) { return QByteArray::fromStdString(value.dump()); }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: backup_seed_writer <corpus dir>\n";
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("fuzz_backup_restore"));
    // The same instant as the fuzz target's kTime, fixed so that the sealed times do not depend on
    // when the writer runs.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1'765'874'730'000, Qt::UTC);
    HistoryBackupService backup(nullptr);
    // Password and user come from the header shared with the fuzz target; with other values the
    // target would derive another key and could not open these seeds.
    backup.init(fuzzing::backupPassword(), fuzzing::backupUser());
    // The text starts with U+FEFF, which a decoder could drop as a byte order mark, and ends with
    // a character that takes two UTF-16 units, so the round trip covers both.
    const Json entry = backup.sealEntry(QStringLiteral("sent"), QStringLiteral("m1"), QStringLiteral("bob"),
                                        QStringLiteral("\uFEFFhallo \u00e4 \U0001F600"), time);
    write(out, QStringLiteral("entry.json"), text(entry));
    Json list = Json::array();
    list.push_back(entry);
    list.push_back(backup.sealEntry(QStringLiteral("received"), QStringLiteral("m2"), QStringLiteral("bob"), QString(), time));
    // Sealed as a full entry and then stripped of two outer fields, which gives the target an
    // entry that lacks its direction and time.
    Json bare = backup.sealEntry(QStringLiteral("received"), QStringLiteral("m3"), QStringLiteral("carol"),
                                 QStringLiteral("ohne Richtung"), time);
    bare.erase("direction");
    bare.erase("timestamp");
    list.push_back(bare);
    write(out, QStringLiteral("entries.json"), text(list));

    // sealDraft is static and takes the key itself, so no draft service is set up here; the target
    // derives its key by the same call.
    const QByteArray key = HistoryBackupCrypto::deriveBackupKey(fuzzing::backupPassword(), fuzzing::backupUser());
    const QString blob = DraftSyncService::sealDraft(key, Draft{QStringLiteral("\uFEFFEntwurf"), QStringLiteral("m1"), time});
    write(out, QStringLiteral("draft_blob.txt"), blob.toUtf8());
    Json put = Json::object();
    put["type"] = "draft_put";
    put["payload"] = Json{{"peer", "bob"}, {"blob", blob.toStdString()}, {"updatedAt", "2026-12-16T08:45:31.000Z"}};
    write(out, QStringLiteral("draft_put.json"), text(put));
    // Unlike the put frame, whose payload is a single draft, this payload wraps an array with one
    // object for each peer.
    Json drafts = Json::object();
    drafts["type"] = "drafts";
    drafts["payload"] = Json{{"drafts", Json::array({Json{{"peer", "bob"}, {"blob", blob.toStdString()},
                                                          {"updatedAt", "2026-12-16T08:45:32.000Z"}},
                                                     Json{{"peer", "carol"}, {"blob", ""}, {"updatedAt", "2026-12-16T08:45:33.000Z"}}})}};
    write(out, QStringLiteral("drafts.json"), text(drafts));
    std::cout << "seeds written to " << out.toStdString() << "\n";
    return 0;
}
