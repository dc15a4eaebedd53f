#pragma once
// One message found by the cross-device search.
#include <QDateTime>
#include <QString>

namespace brenvoly {

struct SearchHit {
    QString peerUsername;
    QDateTime timestamp;  // UTC
    QString text;         // in the letter case it was written in
    bool onlyOnOtherDevice = false;  // the message id is not held on this device
};

}  // namespace brenvoly
