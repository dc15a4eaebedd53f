#pragma once
// Messages and a fixed local zone for the timeline tests.
#include "shared/models/message.h"
#include "shared/util/local_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <optional>

namespace brenvoly::testing {

// Sets the process's zone (the TZ variable, which the system zone lookup reads on each call)
// for the life of the object and makes the cached display zone follow it; the old zone comes
// back afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& ianaId) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", ianaId);
        localtime::refreshSystemZone();
    }
    ~ScopedTimeZone() {
        if (had_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        localtime::refreshSystemZone();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool had_;
    QByteArray old_;
};

// A UTC time given as a wall-clock time in the current display zone.
inline QDateTime localAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), localtime::systemZone()).toUTC();
}

inline Message textMessage(const QString& id, const QString& from, const QDateTime& at,
                           std::optional<Json> metadata = std::nullopt, const QString& body = QStringLiteral("hallo")) {
    return Message(id, from, QStringLiteral("me@brenvoly.local"), body, MessageType::text, at.toUTC(),
                   MessageStatus::delivered, std::nullopt, std::nullopt, std::nullopt, std::move(metadata));
}

inline Message notice(const QString& id, const QString& from, const QDateTime& at, const QString& kind,
                      const QString& body = QStringLiteral("Neues Gerät hinzugefügt")) {
    return textMessage(id, from, at, Json{{"system", json::toStd(kind)}}, body);
}

}  // namespace brenvoly::testing
