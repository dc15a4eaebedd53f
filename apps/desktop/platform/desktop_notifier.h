#pragma once
// The platform's desktop notifications. Setting them up throws a std::runtime_error when the
// platform offers none.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual QCoro::Task<void> setUp(QString applicationName) = 0;
    virtual void show(const QString& title, const QString& body) = 0;
    // Shows a notification the App knows by `identifier`; a click on it is reported to the click
    // handler with that identifier. Platforms without clicks just show it.
    virtual void show(const QString& identifier, const QString& title, const QString& body) {
        (void)identifier;
        show(title, body);
    }
    virtual void setClickHandler(std::function<void(const QString& identifier)> handler) { (void)handler; }
    // Reported once a notification shown with an identifier can no longer be clicked (closed,
    // never shown, or forgotten).
    virtual void setClosedHandler(std::function<void(const QString& identifier)> handler) { (void)handler; }
};

}  // namespace brenvoly
