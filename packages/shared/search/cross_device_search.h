#pragma once
// Searches the user's restored history backup, which holds the messages of all devices, and
// marks the hits this device does not hold. The search works on a cache that `aktualisiere`
// fills; it never fetches by itself.
#include "shared/backup/history_backup_service.h"
#include "shared/search/search_hit.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class CrossDeviceSearch {
public:
    static constexpr int kMaxHits = 100;

    explicit CrossDeviceSearch(HistoryBackupService* backup);
    ~CrossDeviceSearch();
    CrossDeviceSearch(const CrossDeviceSearch&) = delete;
    CrossDeviceSearch& operator=(const CrossDeviceSearch&) = delete;

    // Fetches the entries newer than the newest cached one into the cache; answers how many came.
    QCoro::Task<int> aktualisiere();
    // The cached messages whose text holds every word of `query` (any case, order and
    // position), newest first, at most kMaxHits.
    QList<SearchHit> suche(const QString& query, const QSet<QString>& localIds) const;

    // Forgets the cache (another user logged in); a fetch under way then changes nothing.
    void clear();
    // The cache, newest first.
    const QList<RestoredMessage>& cached() const { return cache_; }
    std::optional<QDateTime> newestCachedTime() const { return newest_; }

private:
    HistoryBackupService* backup_;
    // Newest first. An entry is one message of one peer in one direction: ids are chosen by the
    // sender, so the same id can occur with two peers or both ways.
    QList<RestoredMessage> cache_;
    QList<QString> shown_;    // what each cached message shows (a reply's text, a file's name), same order
    QList<QString> lowered_;  // the texts above in lower case (lowered once, not per search)
    std::optional<QDateTime> newest_;
    std::shared_ptr<int> generation_;  // changes on clear(); also tells a late fetch we are gone
};

}  // namespace brenvoly
