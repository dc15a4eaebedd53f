#pragma once
// The parental-controls screen ("/parental-controls"): set-up with a PIN, the PIN gate (a PIN
// confirmed with the server opens it for five minutes), and the restrictions the server keeps
// (pause, time window, daily message limit, blocked words, contact mode, media block, emergency
// contacts, age profile). The views follow ParentalControlService.
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QColor>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/focus_keeper.h"
#include "brenvoly_ui/common/once_per_turn.h"

namespace brenvoly {

class AppRouter;
class ParentalControlService;

class ParentalControlsScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Disabled, Locked, Unlocked };
    // The largest daily message limit the limit dialog accepts.
    static constexpr int kMaxMessageLimit = 10000;

    explicit ParentalControlsScreen(AppRouter& router, QWidget* parent = nullptr);

    View view() const { return view_; }
    QWidget* body() const { return body_; }

    // The PIN gate: true at once while the PIN window is open, else the PIN dialog's answer.
    QCoro::Task<bool> requirePinVerification();
    // The PIN dialog: true only when the server accepted the PIN typed in it.
    QCoro::Task<bool> showPinDialog();
    QCoro::Task<void> showSetupPinDialog();
    QCoro::Task<void> disable();
    QCoro::Task<void> setPaused(bool paused);
    QCoro::Task<void> pickTime(bool start);
    QCoro::Task<void> removeTimeWindow();
    QCoro::Task<void> editMessageLimit();
    QCoro::Task<void> editBlockedWords();
    QCoro::Task<void> setContactMode(QString mode);
    QCoro::Task<void> setBlockMedia(bool block);
    QCoro::Task<void> editEmergencyContacts();
    QCoro::Task<void> applyProfile(QString value, QString name);

    // "HH:MM" of a stored time: 08:00 when none or not of the form "h:m".
    static QTime parseTimeOfDay(const std::optional<QString>& stored);
    // The limit the dialog's text asks for: none for an empty text, the number for a decimal
    // whole number from 0 to kMaxMessageLimit; false in `valid` for anything else.
    static std::optional<int> parseMessageLimit(const QString& text, bool* valid);

private:
    void scheduleRebuild() { rebuildSoon_.request(); }
    void rebuild();
    QWidget* buildDisabledView();
    QWidget* buildLockedView();
    QWidget* buildUnlockedView();
    QCoro::Task<std::optional<QStringList>> editList(QString title, QString hint, QStringList list, QRgb chipColor,
                                                     bool lowerCase);

    AppRouter& router_;
    ParentalControlService& service_;
    QWidget* bodyHolder_ = nullptr;
    QWidget* body_ = nullptr;
    View view_ = View::Loading;
    ui::OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
    ui::FocusKeeper focus_;
    int lastScroll_ = 0;
    // The PIN typed in the PIN dialog on this visit and accepted by the server.
    QString typedPin_;
};

}  // namespace brenvoly
