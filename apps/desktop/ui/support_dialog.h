#pragma once
// The support dialog: the user's tickets, one ticket's conversation with a reply box, and the
// form of a new ticket (category, subject, message). It talks to the support endpoints through
// SupportApi only and keeps nothing beyond its own life: every opening loads the tickets anew.
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/focus_keeper.h"
#include "shared/api/support_api.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

struct ServerSettings;
class SupportThreadView;
class SupportTicketList;

class SupportDialog : public QWidget {
    Q_OBJECT
public:
    // The selection that shows the new-ticket form.
    static QString newSelection() { return QStringLiteral("new"); }

    explicit SupportDialog(SupportEndpoint endpoint, QWidget* parent = nullptr);

    // The endpoint of the configured server for `token` ("https://" + host and port).
    static SupportEndpoint endpointFor(const ServerSettings& server, const QString& token);
    // Opens the dialog over the window of `anchor` (a click beside it closes it).
    static SupportDialog* open(QWidget* anchor, SupportEndpoint endpoint);

    // Label and colour of a status key; unknown keys are their own label, in yellow.
    static QString statusLabel(const QString& key);
    static QRgb statusColor(const QString& key);
    // The category keys and labels, in the form's order.
    static QList<std::pair<QString, QString>> categories();
    // "1 Nachricht", "0 Nachrichten", "5 Nachrichten".
    static QString messageCount(qsizetype n);
    // The text form of a ticket's "id".
    static QString idText(const Json& id);

    QCoro::Task<void> _load();
    QCoro::Task<void> _reply(QString ticketId);
    QCoro::Task<void> _create();

    // View state.
    bool loading() const { return loading_; }
    const std::optional<QString>& selection() const { return selection_; }
    const std::optional<QString>& errorText() const { return error_; }
    const QList<Json>& tickets() const { return tickets_; }
    const QString& category() const { return category_; }
    bool busy() const { return busy_; }
    void select(const std::optional<QString>& selection);
    void setCategory(const QString& key);

    QLineEdit* subjectInput() const { return subject_; }
    QPlainTextEdit* messageInput() const { return message_; }
    QPlainTextEdit* replyInput() const { return reply_; }
    QLabel* errorLine() const { return errorLine_; }
    QLabel* title() const { return title_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* closeButton() const { return close_; }
    // The buttons of the body shown now (null when that view is not shown).
    QPushButton* newTicketButton() const { return newTicket_; }
    QPushButton* sendReplyButton() const { return sendReply_; }
    QPushButton* createButton() const { return create_; }
    QWidget* body() const { return body_; }
    // The ticket list (null unless the list with at least one ticket is shown).
    SupportTicketList* ticketList() const { return ticketList_; }
    // The messages of the open ticket (null unless a thread is shown).
    SupportThreadView* messageList() const { return thread_; }

    QSize sizeHint() const override { return {560, 640}; }

signals:
    void closeRequested();

private:
    void refresh();
    QWidget* _buildBody();
    QWidget* _buildList();
    QWidget* _buildThread(const QString& id);
    QWidget* _buildNewForm();
    void detachInputs();

    SupportEndpoint endpoint_;
    QList<Json> tickets_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::optional<QString> selection_;
    QString category_ = QStringLiteral("question");
    bool busy_ = false;

    QLineEdit* subject_;
    QPlainTextEdit* message_;
    ui::PlainLabel* messageCounter_;
    QPlainTextEdit* reply_;
    QToolButton* back_;
    ui::PlainLabel* title_;
    QToolButton* close_;
    ui::PlainLabel* errorLine_;
    QVBoxLayout* bodyHost_;
    QWidget* body_ = nullptr;
    QPushButton* newTicket_ = nullptr;
    QPushButton* sendReply_ = nullptr;
    QPushButton* create_ = nullptr;
    SupportTicketList* ticketList_ = nullptr;
    SupportThreadView* thread_ = nullptr;  // threadView_ while a thread shows
    // The one view of a ticket's messages, kept for the dialog's life (hidden outside a
    // thread): a rebuild that shows the same messages again keeps its rows, their measured heights
    // and the place read to.
    SupportThreadView* threadView_;
    QString threadId_;
    int threadGeneration_ = -1;
    int ticketsGeneration_ = 0;  // counts the lists of tickets loaded
    // The focused control across the rebuilds of the body.
    ui::FocusKeeper focus_;
};

}  // namespace brenvoly
