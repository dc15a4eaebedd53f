// What the history backup and the draft sync open from the server, with the account's real key:
// the input as a backup entry (or a list of them) for `openEntry` and `restore`, as a draft
// blob for `uebernehme`, and as a draft frame or list for `handleFrame` / `uebernehmeListe`.
// Whatever opens must seal and open again to the same text.
#include <QCoreApplication>
#include <QDateTime>
#include <cstdlib>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string_view>

#include "backup_fuzz_keys.h"
#include "shared/backup/history_backup_crypto.h"
#include "shared/backup/history_backup_service.h"
#include "shared/drafts/draft_sync_service.h"
#include "shared/util/json_util.h"

using namespace brenvoly;

namespace {

int argc = 1;
char arg0[] = "fuzz_backup_restore";
char* argv[] = {arg0, nullptr};

// Answers a fetch with the entries of the input.
class InputTransport : public HistoryBackupTransport {
public:
    void uploadHistoryBackup(const Json&) override {}
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString>) override { co_return QList<Json>(entries); }
    QList<Json> entries;
};

const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1'765'874'730'000, Qt::UTC);

void checkRoundTrip(const HistoryBackupService& backup, const RestoredMessage& opened) {
    const Json again = backup.sealEntry(opened.direction, opened.msgId, opened.peerUsername, opened.text, kTime);
    const auto reopened = backup.openEntry(again);
    if (!reopened || reopened->text != opened.text || reopened->msgId != opened.msgId ||
        reopened->peerUsername != opened.peerUsername || reopened->direction != opened.direction) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    InputTransport transport;
    HistoryBackupService backup(&transport);
    backup.init(fuzzing::backupPassword(), fuzzing::backupUser());
    DraftSyncService drafts(nullptr, [] { return kTime; });
    drafts.init(fuzzing::backupPassword(), fuzzing::backupUser());

    // The input as a draft blob.
    const QString blob = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (QCoro::waitFor(drafts.uebernehme(QStringLiteral("bob"), blob, kTime))) {
        const auto held = drafts.fuer(QStringLiteral("bob"));
        if (!held) std::abort();
        // Sealed again, the draft opens to the same text and marker.
        DraftSyncService other(nullptr, [] { return kTime; });
        other.init(fuzzing::backupPassword(), fuzzing::backupUser());
        const QString again = DraftSyncService::sealDraft(
            HistoryBackupCrypto::deriveBackupKey(fuzzing::backupPassword(), fuzzing::backupUser()), *held);
        if (!QCoro::waitFor(other.uebernehme(QStringLiteral("bob"), again, kTime)) || other.fuer(QStringLiteral("bob"))->text != held->text ||
            other.fuer(QStringLiteral("bob"))->at != held->at) {
            std::abort();
        }
    }

    const std::optional<Json> value = json::parse(text);
    if (!value) {
        return 0;
    }
    // As one entry, and as the answer of a fetch.
    if (auto opened = backup.openEntry(*value)) {
        checkRoundTrip(backup, *opened);
    }
    if (value->is_array()) {
        for (const Json& e : *value) transport.entries.append(e);
    } else {
        transport.entries.append(*value);
    }
    for (const RestoredMessage& m : QCoro::waitFor(backup.restore())) {
        checkRoundTrip(backup, m);
    }
    // As draft frames and lists (a field of the wrong type is an error the caller catches).
    try {
        QCoro::waitFor(drafts.handleFrame(*value));
    } catch (const DraftSyncError&) {
    }
    try {
        QCoro::waitFor(drafts.uebernehmeListe(*value));
    } catch (const DraftSyncError&) {
    }
    return 0;
}
