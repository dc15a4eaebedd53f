#pragma once
// The platform's desktop notifications. Setting them up throws a std::runtime_error when the
// platform offers none.
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual QCoro::Task<void> setUp(QString applicationName) = 0;
    virtual void show(const QString& title, const QString& body) = 0;
};

}  // namespace brenvoly
