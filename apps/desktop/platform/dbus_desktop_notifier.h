#pragma once
// Desktop notifications over the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). A click on a notification's body arrives as its "default"
// action and is reported with the App's identifier of that notification.
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

#include "desktop/platform/desktop_notifier.h"

namespace brenvoly {

class DbusDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    DbusDesktopNotifier();
    ~DbusDesktopNotifier() override;

    QCoro::Task<void> setUp(QString applicationName) override;
    void show(const QString& title, const QString& body) override;
    void show(const QString& identifier, const QString& title, const QString& body) override;
    void setClickHandler(std::function<void(const QString& identifier)> handler) override {
        clickHandler_ = std::move(handler);
    }
    void setClosedHandler(std::function<void(const QString& identifier)> handler) override {
        closedHandler_ = std::move(handler);
    }

    // Longest title and body sent, in UTF-16 units (a longer one ends in "…"): a notification
    // shows a line of title and a few lines of body.
    static constexpr qsizetype kMaxTitleLength = 120;
    static constexpr qsizetype kMaxBodyLength = 1000;
    // `text` cut to `maxLength` and, with `markup`, with "&", "<" and ">" escaped.
    static QString notificationText(const QString& text, qsizetype maxLength, bool markup);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void remember(uint id, const QString& identifier);

    QString applicationName_;
    bool markup_ = true;
    bool ready_ = false;
    bool subscribed_ = false;
    std::function<void(const QString&)> clickHandler_;
    std::function<void(const QString&)> closedHandler_;
    QHash<uint, QString> identifiers_;  // the server's notification id -> ours
    QList<uint> order_;                 // the ids above, oldest first
};

}  // namespace brenvoly
