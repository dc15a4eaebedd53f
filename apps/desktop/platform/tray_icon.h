#pragma once
// The status-bar (tray) icon of the platform. Setting it up throws a std::runtime_error when the
// platform has no tray.
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual QCoro::Task<void> setUp(QString toolTip) = 0;
};

}  // namespace brenvoly
