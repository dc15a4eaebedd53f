#pragma once
// The status-bar (tray) icon of the platform. Setting it up throws a std::runtime_error when the
// platform has no tray.
#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

// One entry of the tray's context menu; a separator has no key.
struct TrayMenuItem {
    int id = 0;        // given by the menu layer; clicks are reported by it
    QString key;
    QString label;
    bool separator() const { return key.isEmpty(); }
};

// What the tray icon reports.
class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClicked(int id) { (void)id; }
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual QCoro::Task<void> setUp(QString toolTip) = 0;
    // The icon image (PNG bytes); the platform shows it in its own colours.
    virtual QCoro::Task<void> setIcon(QByteArray png) {
        (void)png;
        co_return;
    }
    virtual QCoro::Task<void> setToolTip(QString toolTip) {
        (void)toolTip;
        co_return;
    }
    virtual QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) {
        (void)items;
        co_return;
    }
    virtual void popUpContextMenu() {}
    virtual void setListener(TrayListener* listener) { (void)listener; }
};

}  // namespace brenvoly
