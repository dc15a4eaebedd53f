#pragma once
// The undo-send screen ("/undo-send-settings"): switches the recall of sent messages on or off
// and chooses its window of 10 to 60 seconds. Both values live in the session for this run and
// take effect at once.
#include <QList>
#include <QPushButton>
#include <QWidget>

namespace brenvoly {

class AppRouter;
class SessionService;
class ToggleSwitch;

class UndoSendSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QList<int> kSecondsChoices{10, 20, 30, 45, 60};

    explicit UndoSendSettingsScreen(AppRouter& router, QWidget* parent = nullptr);

    bool undoSendEnabled() const { return enabled_; }
    int undoSendSeconds() const { return seconds_; }
    ToggleSwitch* enabledSwitch() const { return switch_; }
    // The chip of a choice, e.g. chipFor(60).
    QPushButton* chipFor(int seconds) const;

private:
    void setEnabledFromSwitch(bool on);
    void chooseSeconds(int seconds);
    void refresh();

    AppRouter& router_;
    SessionService& session_;
    bool enabled_;
    int seconds_;
    ToggleSwitch* switch_ = nullptr;
    QList<QPushButton*> chips_;
};

}  // namespace brenvoly
