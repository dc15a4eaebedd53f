/*
 * Shows a user's support tickets in a modal dialog, with a list, a thread with a reply box, and a
 * form for new tickets. Handlers and coroutines change the shared state (selection, tickets,
 * error, busy and loading flags) and then call refresh(), which replaces the whole body with the
 * view that fits. The input fields and the thread view are the exception: they belong to the
 * dialog, are lent to the current body and taken back before it is deleted, so typed text survives
 * a rebuild. Requests run as detached coroutines that check after waiting whether the dialog still
 * exists.
 */
#include "desktop/ui/support_dialog.h"

#include <QHBoxLayout>
#include <QPointer>

#include "brenvoly_ui/common/flow_layout.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "shared/util/async.h"
#include "desktop/config/server_settings.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/support_thread_view.h"
#include "desktop/ui/support_ticket_list.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
constexpr int kSubjectLimit = 200;
const QString kSeparator = QStringLiteral("  ·  ");

// A value that is missing or not a string reads as empty text, so the views need no checks of
// their own for incomplete server data.
QString textOf(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return json::fromStd(it->get_ref<const std::string&>());
}

// Returns a copy, with JSON null standing for a missing member; messagesOf() avoids that copy for
// the message list.
Json memberOf(const Json& object, const char* key) {
    if (!object.is_object()) return Json(nullptr);
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// A ticket without a textual status counts as open.
QString statusOf(const Json& ticket) {
    const Json status = memberOf(ticket, "status");
    return status.is_string() ? json::fromStd(status.get_ref<const std::string&>()) : QStringLiteral("open");
}

// The ticket's "messages" list (null when it has none), read in place.
const Json* messagesOf(const Json& ticket) {
    if (!ticket.is_object()) return nullptr;
    const auto it = ticket.find("messages");
    // The pointer leads into the ticket itself, so it may be used only while that ticket stays in
    // place and unchanged.
    return it != ticket.end() && it->is_array() ? &*it : nullptr;
}

// Keeps a multi-line input at `limit` characters, as a single-line input's maxLength would.
void limitPlainText(QPlainTextEdit* edit, int limit) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit) return;
        QTextCursor cursor = edit->textCursor();
        // Read before setPlainText(), which moves the cursor to the start. Example with limit 10:
        // pasting 5 characters at position 3 of an 8-character text gives 13 characters and cursor
        // 8; the first 10 characters stay, so the end of the old text is cut, and the cursor
        // returns to 8.
        const int position = qMin(cursor.position(), limit);
        // Keeps the shortened text from emitting textChanged again and re-entering this handler.
        QSignalBlocker block(edit);
        edit->setPlainText(text.left(limit));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

// One painted bubble per message, each as high as its whole body.
QList<SupportMessageRow> threadRows(const Json& ticket) {
    QList<SupportMessageRow> rows;
    const Json* messages = messagesOf(ticket);
    if (!messages) return rows;
    rows.reserve(qsizetype(messages->size()));
    for (const Json& m : *messages) {
        SupportMessageRow row;
        // Any sender other than "admin", a missing one included, is shown as the user's own
        // message.
        row.admin = textOf(m, "sender") == QLatin1String("admin");
        row.body = boundedText(textOf(m, "body"), kSupportMessageMaxUnits);
        row.signature = (row.admin ? QStringLiteral("Support") : QStringLiteral("Du")) + QStringLiteral(" · ") +
                        formatSupportTimestamp(memberOf(m, "created_at"));
        rows.append(std::move(row));
    }
    return rows;
}

// The accessible name keeps the label while the glyph replaces the visible text, so a screen
// reader can still tell what the button does. Disabling it prevents a second request by click.
// Since refresh() makes new buttons, the state has to come in from busy_ each time.
void setBusyLabel(QPushButton* button, const QString& label, bool busy) {
    button->setText(busy ? busyGlyph() : label);
    button->setAccessibleName(label);
    button->setEnabled(!busy);
}
}  // namespace

// The origin leaves out the port when it is the HTTPS default: 443 adds nothing, 8443 adds
// ":8443".
SupportEndpoint SupportDialog::endpointFor(const ServerSettings& server, const QString& token) {
    const HttpOptions http = server.http();
    const QString origin = QStringLiteral("https://") + server.host +
                           (server.port == 443 ? QString() : QStringLiteral(":") + QString::number(server.port));
    return SupportEndpoint{origin, token, http};
}

SupportDialog* SupportDialog::open(QWidget* anchor, SupportEndpoint endpoint) {
    auto* dialog = new SupportDialog(std::move(endpoint));
    auto* overlay = new ui::OverlayDialog(anchor, dialog);
    // The dialog merely asks to be closed; the overlay ends the modal state. With the overlay as
    // context, the connection goes when the overlay does.
    connect(dialog, &SupportDialog::closeRequested, overlay, [overlay] { overlay->done(QVariant()); });
    overlay->open();
    return dialog;
}

// An unknown status is shown as the server sent it, which keeps a new one readable.
QString SupportDialog::statusLabel(const QString& key) {
    if (key == QLatin1String("open")) return QStringLiteral("Offen");
    if (key == QLatin1String("in_progress")) return QStringLiteral("In Arbeit");
    if (key == QLatin1String("resolved")) return QStringLiteral("Gelöst");
    return key;
}

// "open" and unknown states share the yellow.
QRgb SupportDialog::statusColor(const QString& key) {
    if (key == QLatin1String("in_progress")) return colors::cyan;
    if (key == QLatin1String("resolved")) return colors::green;
    return colors::yellow;
}

// The first of each pair is the key kept in category_ and sent with a new ticket, the second the
// text on the chip.
QList<std::pair<QString, QString>> SupportDialog::categories() {
    return {{QStringLiteral("bug"), QStringLiteral("Fehler melden")},
            {QStringLiteral("question"), QStringLiteral("Frage")},
            {QStringLiteral("account"), QStringLiteral("Konto-Problem")},
            {QStringLiteral("abuse"), QStringLiteral("Missbrauch melden")}};
}

// Only 1 takes the singular: "1 Nachricht", but "0 Nachrichten".
QString SupportDialog::messageCount(qsizetype n) {
    return QString::number(n) + QStringLiteral(" Nachricht") + (n == 1 ? QString() : QStringLiteral("en"));
}

// Brings ids to one text form, whether the server sends strings or numbers, so that selection,
// list rows and thread lookup can compare them as strings.
QString SupportDialog::idText(const Json& id) {
    if (id.is_string()) return json::fromStd(id.get_ref<const std::string&>());
    return json::fromStd(json::dump(id));
}

// The child widgets are created without a parent; the body below adopts them, directly or through
// a layout. The layout with bodyHost_ has to be complete before the first refresh(), which puts a
// body into it.
SupportDialog::SupportDialog(SupportEndpoint endpoint, QWidget* parent)
    : QWidget(parent),
      endpoint_(std::move(endpoint)),
      subject_(new QLineEdit),
      message_(new QPlainTextEdit),
      messageCounter_(ui::makeLabel(QString(), ui::AppTheme::labelSmall())),
      reply_(new QPlainTextEdit),
      back_(new QToolButton),
      title_(ui::makeLabel(QString(), ui::AppTheme::dialogTitle())),
      close_(new QToolButton),
      errorLine_(ui::makeLabel(QString(), ui::AppTheme::bodySmall().withColor(colors::red), true)),
      threadView_(new SupportThreadView) {
    setObjectName(QStringLiteral("supportDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#supportDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::orange)));
    setMinimumWidth(560);
    setMaximumWidth(560);
    setMinimumHeight(420);
    setMaximumHeight(640);

    subject_->setPlaceholderText(QStringLiteral("Betreff"));
    subject_->setAccessibleName(QStringLiteral("Betreff"));
    subject_->setMaxLength(kSubjectLimit);
    message_->setPlaceholderText(QStringLiteral("Beschreibe dein Anliegen"));
    message_->setAccessibleName(QStringLiteral("Beschreibe dein Anliegen"));
    message_->setTabChangesFocus(true);  // Tab moves on, as in every other field
    // Room for five lines plus 24 pixels for frame and margins: with a line spacing of 17 that is
    // 109.
    message_->setFixedHeight(message_->fontMetrics().lineSpacing() * 5 + 24);
    limitPlainText(message_, kSupportMessageMaxUnits);
    messageCounter_->setAlignment(Qt::AlignRight);
    // Connected after limitPlainText(), and Qt calls slots in the order of connection, so the
    // counter reads the text already cut and does not show more than the limit.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        messageCounter_->setText(QStringLiteral("%1/%2").arg(message_->toPlainText().size()).arg(kSupportMessageMaxUnits));
    });
    messageCounter_->setText(QStringLiteral("0/%1").arg(kSupportMessageMaxUnits));
    reply_->setPlaceholderText(QStringLiteral("Antworten"));
    reply_->setTabChangesFocus(true);
    reply_->setAccessibleName(QStringLiteral("Antworten"));
    // A reply shows whole in the thread: the box takes what a message of it shows.
    limitPlainText(reply_, kSupportMessageMaxUnits);
    const int line = reply_->fontMetrics().lineSpacing();
    // The box may be between one and three lines high: 37 to 71 pixels with a line spacing of 17.
    reply_->setMinimumHeight(line + 20);
    reply_->setMaximumHeight(line * 3 + 20);
    // The bar's buttons come first in the Tab order, as they come first on the screen: the
    // order is the order in which the widgets join the dialog.
    back_->setParent(this);
    close_->setParent(this);
    for (QWidget* input : std::initializer_list<QWidget*>{subject_, message_, messageCounter_, reply_, threadView_}) {
        input->setParent(this);
        // Outside a body these widgets are in no layout and would lie over the dialog's top left
        // corner.
        input->hide();
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    back_->setIcon(ui::AppIcons::icon(ui::AppIcon::Back, colors::orange));
    back_->setToolTip(QStringLiteral("Zurück"));
    back_->setAccessibleName(QStringLiteral("Zurück"));
    ui::AppTheme::setButtonStyle(back_, ui::ButtonStyle::Icon);
    close_->setIcon(ui::AppIcons::icon(ui::AppIcon::Close, colors::orange));
    close_->setToolTip(QStringLiteral("Schließen"));
    close_->setAccessibleName(QStringLiteral("Schließen"));
    ui::AppTheme::setButtonStyle(close_, ui::ButtonStyle::Icon);
    header->addWidget(back_);
    header->addWidget(title_, 1);
    header->addWidget(close_);
    layout->addLayout(header);
    errorLine_->setObjectName(QStringLiteral("supportError"));
    layout->addWidget(errorLine_);
    bodyHost_ = new QVBoxLayout;
    layout->addLayout(bodyHost_, 1);

    connect(back_, &QToolButton::clicked, this, [this] {
        // An error belongs to the view it arose in and must not follow the user back to the list.
        error_.reset();
        select(std::nullopt);
    });
    connect(close_, &QToolButton::clicked, this, &SupportDialog::closeRequested);
    refresh();
    startDetached(_load(), QStringLiteral("loading support tickets"));
}

void SupportDialog::select(const std::optional<QString>& selection) {
    // Kept because the id of the thread being left is needed after selection_ is overwritten, to
    // find its row again.
    const std::optional<QString> left = selection_;
    selection_ = selection;
    refresh();
    // The focus goes with the view, where a reader starts: to "Zurück" at the top of a thread or
    // of the form; back on the list, to the row of the thread just left (else "Neue Anfrage").
    if (selection_) {
        back_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Read after refresh(), since the earlier button belongs to the discarded body. It is null
    // while the spinner is shown, and then the focus is left alone.
    QWidget* target = newTicket_;
    if (left && ticketList_ && ticketList_->setCurrentTicket(*left)) target = ticketList_;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

// Rebuilds the form to recolour the chips; subject and message keep their text because their
// fields are not part of what is rebuilt.
void SupportDialog::setCategory(const QString& key) {
    category_ = key;
    refresh();
}

// A widget deletes its children with itself, so an input left in the old body would be destroyed
// while its member still pointed to it. Hiding comes along because the next view may not use it;
// the builders show what they need.
void SupportDialog::detachInputs() {
    for (QWidget* input : std::initializer_list<QWidget*>{subject_, message_, messageCounter_, reply_, threadView_}) {
        input->hide();
        input->setParent(this);
    }
}

void SupportDialog::refresh() {
    // The body is built anew: a control focused in it is found again in the new one (or, when
    // the view changed, the start of the new view takes the focus).
    focus_.record(body_);
    back_->setVisible(selection_.has_value());
    title_->setText(selection_ == newSelection() ? QStringLiteral("Neue Support-Anfrage") : QStringLiteral("Hilfe & Support"));
    errorLine_->setText(error_.value_or(QString()));
    errorLine_->setAccessibleName(error_ ? QStringLiteral("Fehler: ") + *error_ : QString());
    errorLine_->setVisible(error_.has_value());
    // The inputs outlive every view: they leave the old body before it goes.
    detachInputs();
    // The list's current entry stays current in the new list.
    const QString current = ticketList_ ? ticketList_->currentTicket() : QString();
    // Each builder sets just the pointers of its own view. Clearing them all first means that a
    // null pointer reliably says the control is not on screen, and none leads into the old body.
    newTicket_ = nullptr;
    sendReply_ = nullptr;
    create_ = nullptr;
    ticketList_ = nullptr;
    thread_ = nullptr;
    if (body_) {
        bodyHost_->removeWidget(body_);
        body_->hide();
        // Deleted later, not at once: refresh() often runs inside the click handler of a button in
        // this very body, such as a category chip, and that button must outlive its signal.
        body_->deleteLater();
    }
    body_ = _buildBody();
    if (ticketList_ && !current.isEmpty()) ticketList_->setCurrentTicket(current);
    bodyHost_->addWidget(body_, 1);
    // Shown now, not when the layout gets to it: the focus may go into it at once.
    body_->show();
    focus_.restore(body_);
}

QWidget* SupportDialog::_buildBody() {
    // Loading comes before the selection, so the spinner replaces whichever view is selected.
    if (loading_) {
        auto* spinner = ui::makeLabel(busyGlyph() + QStringLiteral(" ") , ui::AppTheme::headlineSmall());
        spinner->setObjectName(QStringLiteral("supportSpinner"));
        spinner->setAlignment(Qt::AlignCenter);
        spinner->setAccessibleName(QStringLiteral("Lädt"));
        return spinner;
    }
    // Tested before the thread case, which would otherwise look up the form's marker as a ticket
    // id.
    if (selection_ == newSelection()) return _buildNewForm();
    if (!selection_) return _buildList();
    return _buildThread(*selection_);
}

QWidget* SupportDialog::_buildList() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    newTicket_ = new QPushButton(QStringLiteral("+  Neue Anfrage"));
    newTicket_->setAccessibleName(QStringLiteral("Neue Anfrage"));
    ui::AppTheme::setButtonStyle(newTicket_, ui::ButtonStyle::Outlined);
    connect(newTicket_, &QPushButton::clicked, this, [this] {
        error_.reset();
        select(newSelection());
    });
    column->addWidget(newTicket_);
    // With no tickets ticketList_ stays null, which select() and refresh() check before they use
    // it.
    if (tickets_.isEmpty()) {
        auto* empty = ui::makeLabel(
            QStringLiteral("Noch keine Anfragen. Wir helfen gern – erstell einfach eine neue Anfrage."),
            ui::AppTheme::bodyMedium().withColor(colors::grey), true);
        empty->setObjectName(QStringLiteral("supportEmpty"));
        column->addWidget(empty);
        column->addStretch();
        return content;
    }
    // One painted row per ticket: the list costs what its data costs.
    QList<SupportTicketRow> rows;
    rows.reserve(tickets_.size());
    for (const Json& ticket : tickets_) {
        const QString status = statusOf(ticket);
        const Json* messages = messagesOf(ticket);
        SupportTicketRow row;
        // The same text form that _buildThread() compares, so a row's id can serve directly as the
        // selection.
        row.id = idText(memberOf(ticket, "id"));
        row.subject = boundedText(textOf(ticket, "subject"), kShownLineMaxUnits);
        row.meta = statusLabel(status) + kSeparator + messageCount(messages ? qsizetype(messages->size()) : 0) + kSeparator +
                   formatSupportTimestamp(memberOf(ticket, "updated_at"));
        row.color = statusColor(status);
        rows.append(std::move(row));
    }
    ticketList_ = new SupportTicketList;
    ticketList_->setRows(std::move(rows));
    connect(ticketList_, &SupportTicketList::opened, this, [this](int row) {
        // The signal carries a row number, which has meaning only for the list now shown; anything
        // outside its rows is ignored.
        if (!ticketList_ || row < 0 || row >= ticketList_->rows().size()) return;
        error_.reset();
        // The id is copied into select()'s optional argument and so outlasts the list, which
        // select() drops on the way.
        select(ticketList_->rows().at(row).id);
    });
    column->addWidget(ticketList_, 1);
    return content;
}

QWidget* SupportDialog::_buildThread(const QString& id) {
    auto* content = new QWidget;
    const Json* ticket = nullptr;
    for (const Json& t : tickets_) {
        if (idText(memberOf(t, "id")) == id) {
            ticket = &t;
            break;
        }
    }
    // A selected ticket can be absent after a reload. The body is then blank and thread_ stays
    // null, while the back button in the header still leads to the list.
    if (!ticket) return content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const QString status = statusOf(*ticket);
    // Subject and messages come from the server: they wrap inside a word too where one word is
    // wider than the line, so nothing runs out of sight.
    auto* heading = new ui::WrappingLabel(textOf(*ticket, "subject") + kSeparator + statusLabel(status));
    ui::applyTextStyle(heading, ui::AppTheme::labelLarge().withColor(statusColor(status)));
    heading->setObjectName(QStringLiteral("threadTitle"));
    column->addWidget(heading);
    // The one thread view of the dialog: the rows it shows stay while the ticket and the list
    // it came from are the same (with their measured heights and the place read to), else it
    // takes the new ticket's rows.
    if (threadId_ != id || threadGeneration_ != ticketsGeneration_) {
        threadView_->setRows(threadRows(*ticket));
        threadId_ = id;
        threadGeneration_ = ticketsGeneration_;
    }
    thread_ = threadView_;
    thread_->show();
    column->addWidget(thread_, 1);

    auto* replyRow = new QHBoxLayout;
    reply_->show();
    replyRow->addWidget(reply_, 1);
    sendReply_ = new QPushButton;
    ui::AppTheme::setButtonStyle(sendReply_, ui::ButtonStyle::Filled);
    setBusyLabel(sendReply_, QStringLiteral("Senden"), busy_);
    // The id is captured by value, since the parameter refers to selection_, which can change
    // before the click.
    connect(sendReply_, &QPushButton::clicked, this, [this, id] { startDetached(_reply(id), QStringLiteral("replying to a ticket")); });
    replyRow->addWidget(sendReply_, 0, Qt::AlignBottom);
    column->addLayout(replyRow);
    return content;
}

QWidget* SupportDialog::_buildNewForm() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* chips = new QWidget;
    auto* flow = new ui::FlowLayout(chips, 8, 8);
    for (const auto& [key, label] : categories()) {
        const bool chosen = key == category_;
        auto* chip = makeChip(label, chosen ? colors::orange : colors::grey, chosen);
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setProperty("category", key);
        chip->setAccessibleDescription(chosen ? QStringLiteral("gewählt") : QString());
        // The key is copied into the handler because the list from categories() lives only as long
        // as this loop.
        connect(chip, &QPushButton::clicked, this, [this, k = key] { setCategory(k); });
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    subject_->show();
    column->addWidget(subject_);
    message_->show();
    column->addWidget(message_);
    messageCounter_->show();
    column->addWidget(messageCounter_);
    create_ = new QPushButton;
    create_->setMinimumHeight(ui::AppTheme::minTouchTarget());
    ui::AppTheme::setButtonStyle(create_, ui::ButtonStyle::Filled);
    setBusyLabel(create_, QStringLiteral("Anfrage senden"), busy_);
    connect(create_, &QPushButton::clicked, this, [this] { startDetached(_create(), QStringLiteral("creating a ticket")); });
    column->addWidget(create_);
    column->addStretch();
    return makeScrollPage(content);
}

QCoro::Task<void> SupportDialog::_load() {
    // The dialog can be closed while the request is under way. The guarded pointer turns null
    // then, and the coroutine ends without touching members.
    QPointer<SupportDialog> self(this);
    const SupportTicketsResult result = co_await SupportApi::fetchTickets(endpoint_);
    if (!self) co_return;
    loading_ = false;
    tickets_ = result.tickets;
    // Raised before refresh(), so that an open thread takes its rows from the new list instead of
    // keeping the old ones.
    ++ticketsGeneration_;
    if (result.ok) error_.reset();
    else error_ = result.errorMessage;
    refresh();
}

// The id is taken by value because a coroutine outlives the call that started it. Blank text ends
// it before any state changes. On failure the reply stays in its box next to the error, ready to
// be sent again.
QCoro::Task<void> SupportDialog::_reply(QString ticketId) {
    const QString text = reply_->toPlainText().trimmed();
    if (text.isEmpty()) co_return;
    QPointer<SupportDialog> self(this);
    busy_ = true;
    error_.reset();
    // Shows the busy button and removes an earlier error before the wait begins.
    refresh();
    const SupportResult result = co_await SupportApi::reply(endpoint_, ticketId, text);
    if (!self) co_return;
    busy_ = false;
    if (result.ok) {
        reply_->clear();
        refresh();
        // Reloads without setting loading_, so the thread stays on screen until the new list
        // arrives, where _create() shows the spinner instead.
        co_await _load();
        co_return;
    }
    error_ = result.errorMessage;
    refresh();
}

QCoro::Task<void> SupportDialog::_create() {
    const QString subject = subject_->text().trimmed();
    const QString message = message_->toPlainText().trimmed();
    // Checked after trimming, so input of blanks alone counts as missing; no request is sent and
    // the form stays open with the error.
    if (subject.isEmpty() || message.isEmpty()) {
        error_ = QStringLiteral("Bitte Betreff und Nachricht ausfüllen");
        refresh();
        co_return;
    }
    QPointer<SupportDialog> self(this);
    busy_ = true;
    error_.reset();
    refresh();
    const SupportResult result = co_await SupportApi::createTicket(endpoint_, category_, subject, message);
    if (!self) co_return;
    busy_ = false;
    if (result.ok) {
        subject_->clear();
        message_->clear();
        // Leads back to the list, with the spinner until the reload brings the new ticket. The
        // fields are cleared only on success, so a failed attempt leaves the form as it was typed.
        selection_.reset();
        loading_ = true;
        refresh();
        co_await _load();
        co_return;
    }
    error_ = result.errorMessage;
    refresh();
}

}  // namespace brenvoly
