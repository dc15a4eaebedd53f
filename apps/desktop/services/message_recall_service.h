#pragma once
// Remembers when each own message was sent, so the undo-send window can be checked.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>

namespace brenvoly {

class MessageRecallService {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr std::chrono::seconds kDefaultWindow{30};

    explicit MessageRecallService(std::chrono::seconds window = kDefaultWindow, Clock clock = {});

    // The window in force: the source's answer when one is set, else the fixed window.
    std::chrono::seconds window() const { return windowSource_ ? windowSource_() : window_; }
    // Lets the window follow a setting that can change while the App runs.
    void setWindowSource(std::function<std::chrono::seconds()> source) { windowSource_ = std::move(source); }

    // Registers `messageId` as sent now (a record of the same id is replaced).
    void sendMessage(const QString& messageId);
    // True while the message is registered, not recalled, and at most the window's whole seconds old.
    bool canRecall(const QString& messageId) const;
    void recall(const QString& messageId);

private:
    struct MessageRecord {
        QDateTime sentAt;
        bool recalled = false;
    };

    std::chrono::seconds window_;
    std::function<std::chrono::seconds()> windowSource_;
    Clock clock_;
    QHash<QString, MessageRecord> records_;
};

}  // namespace brenvoly
