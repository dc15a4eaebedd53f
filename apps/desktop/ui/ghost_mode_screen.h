#pragma once
// The ghost-mode screen ("/ghost-mode"): appear offline to others while still receiving
// messages, optionally only for a while ("Auto-Wiedererscheinen"). The flag lives in the
// session for this run; the timer belongs to the screen and ends with it.
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class AppRouter;
class SessionService;
class ToggleSwitch;

class GhostModeScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QList<int> kMinuteChoices{0, 5, 10, 15, 30, 60};

    // `minute` is the length of one minute of the reappearance timer (shorter in tests).
    explicit GhostModeScreen(AppRouter& router, std::chrono::milliseconds minute = std::chrono::minutes(1),
                             QWidget* parent = nullptr);

    bool ghostShown() const { return ghost_; }
    int minutes() const { return minutes_; }
    bool timerRunning() const { return timer_.isActive(); }
    ToggleSwitch* ghostSwitch() const { return switch_; }
    QComboBox* minutesBox() const { return minutesBox_; }
    QLabel* statusTitle() const { return statusTitle_; }

private:
    void setGhostFromSwitch(bool on);
    void chooseMinutes(int minutes);
    void startAutoReappearTimer();
    void reappear();
    void refresh();

    AppRouter& router_;
    SessionService& session_;
    std::chrono::milliseconds minute_;
    bool ghost_ = false;
    int minutes_ = 0;
    QTimer timer_;
    QWidget* statusPanelHolder_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    ui::PlainLabel* statusTitle_ = nullptr;
    ui::PlainLabel* statusText_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    QLabel* timerSubtitle_ = nullptr;
    QComboBox* minutesBox_ = nullptr;
};

}  // namespace brenvoly
