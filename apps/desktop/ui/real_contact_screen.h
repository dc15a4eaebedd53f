#pragma once
// The real-contact page: three tabs. "QR-Code" shows the own pairing code (text and QR code,
// renewed every 270 s) and pairs with a typed code; "Schütteln" counts down 3-2-1 and asks the
// server to match a shake of the same moment; "Meine Kontakte" lists the confirmed contacts with
// their badge. Each tab's state exists only while the tab is shown.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/elided_label.h"
#include "brenvoly_ui/common/focus_keeper.h"
#include "brenvoly_ui/common/qr_code_view.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class AppRouter;
class RealContactList;
class RealContactService;
class TapArea;

struct RealContactTimings {
    std::chrono::milliseconds codeRefresh{270000};  // a new pairing code after a successful one
    std::chrono::milliseconds countdownStep{1000};  // each of 3, 2, 1
    std::chrono::milliseconds pulse{2000};          // the success box pulses this long
};

class QrCodeTab : public QWidget {
    Q_OBJECT
public:
    QrCodeTab(RealContactService& service, RealContactTimings timings, QWidget* parent = nullptr);

    QCoro::Task<void> _generateCode();
    QCoro::Task<void> _pairWithCode(QString text);

    const std::optional<QString>& code() const { return code_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& errorText() const { return error_; }
    bool refreshTimerActive() const { return refresh_.isActive(); }
    QLineEdit* codeEntry() const { return entry_; }
    QPushButton* newCodeButton() const { return newCode_; }
    QPushButton* pairButton() const { return pair_; }
    QLabel* errorBox() const { return errorBox_; }
    ui::ElidedLabel* codeLabel() const { return codeLabel_; }
    ui::QrCodeView* qrCode() const { return qr_; }

private:
    void refresh();

    RealContactService& service_;
    RealContactTimings timings_;
    std::optional<QString> code_;
    bool busy_ = false;
    std::optional<QString> error_;
    QTimer refresh_;
    QLineEdit* entry_;
    ui::PlainLabel* counter_;
    QPushButton* newCode_;
    QPushButton* pair_;
    ui::PlainLabel* errorBox_;
    QWidget* spinner_;
    QWidget* codeBlock_;
    ui::ElidedLabel* codeLabel_;
    ui::QrCodeView* qr_;
    // The focused control across the requests that turn "Neuen Code" off.
    ui::FocusKeeper focus_;
};

class ShakeTab : public QWidget {
    Q_OBJECT
public:
    ShakeTab(RealContactService& service, RealContactTimings timings, QWidget* parent = nullptr);

    QCoro::Task<void> _startShakeConnect();

    bool counting() const { return counting_; }
    int countdown() const { return countdown_; }
    bool connecting() const { return connecting_; }
    const std::optional<QString>& message() const { return message_; }
    bool success() const { return success_; }
    qreal scale() const { return scale_; }
    TapArea* tapTarget() const { return target_; }
    QPushButton* shakeButton() const { return button_; }
    QLabel* outcomeBox() const { return outcome_; }

private:
    void refresh();
    void runPulse(bool repeat);

    RealContactService& service_;
    RealContactTimings timings_;
    bool counting_ = false;
    int countdown_ = 3;
    bool connecting_ = false;
    std::optional<QString> message_;
    bool success_ = false;
    qreal scale_ = 1.0;
    QVariantAnimation shakeController_;
    QVBoxLayout* host_;
    QWidget* view_ = nullptr;
    // The control pressed is hidden or gone during the countdown: the focus comes back with the
    // outcome.
    ui::FocusKeeper focus_;
    TapArea* target_ = nullptr;
    QLabel* outcome_ = nullptr;
    QPushButton* button_;
};

class ContactsListTab : public QWidget {
    Q_OBJECT
public:
    ContactsListTab(AppRouter& router, QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    // The list of contacts (null unless it is shown).
    RealContactList* list() const { return list_; }
    // The user names of the rows shown, in order.
    QStringList shownContacts() const;
    // The method marks of the rows, in order.
    QStringList shownMarks() const;
    bool emptyShown() const { return emptyShown_; }
    // "📷" for "qr", "🤝" for "shake", "✓" otherwise.
    static QString methodMark(const QString& method);

private:
    void rebuild();

    RealContactService& service_;
    QVBoxLayout* host_;
    QWidget* body_ = nullptr;
    ui::PlainLabel* header_ = nullptr;
    RealContactList* list_ = nullptr;
    bool emptyShown_ = false;
};

class RealContactScreen : public QWidget {
    Q_OBJECT
public:
    explicit RealContactScreen(AppRouter& router, RealContactTimings timings = {}, QWidget* parent = nullptr);

    QTabBar* tabs() const { return tabs_; }
    // The tab shown now (one of the three tab classes).
    QWidget* currentTab() const { return tab_; }
    template <class Tab>
    Tab* tab() const {
        return qobject_cast<Tab*>(tab_.data());
    }

private:
    void showTab(int index);

    AppRouter& router_;
    RealContactTimings timings_;
    QTabBar* tabs_;
    QVBoxLayout* host_;
    QPointer<QWidget> tab_;
};

}  // namespace brenvoly
