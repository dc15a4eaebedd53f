/*
 * Sends support tickets, ticket replies and user reports to the server as JSON and turns each
 * outcome into a result the dialogs can show. The four calls share exchange(), which adds the
 * bearer headers and sends one request; they differ in path, body and the status codes that get a
 * text of their own. An answer other than 200 yields a text about the failed action, while an
 * exception yields kConnectionFailed. No state is kept between calls. The timestamp formatters
 * work apart from the requests.
 */
#include "shared/api/support_api.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <exception>

#include "shared/util/local_time.h"

namespace brenvoly {

namespace {
const QString kConnectionFailed = QStringLiteral("Verbindung zum Server fehlgeschlagen");

// One one-off JSON exchange; throws on transport failure or time-out.
QCoro::Task<HttpAnswer> exchange(SupportEndpoint endpoint, QByteArray verb, QString path, std::optional<Json> body) {
    const QUrl url = httpsUrl(endpoint.baseUrl + path);
    // The manager and the by-value parameters live in the coroutine frame, so they outlast the
    // wait for the answer and go away with this exchange.
    QNetworkAccessManager network;
    QByteArray payload;
    if (body) {
        payload = QByteArray::fromStdString(json::dump(*body));
    }
    co_return co_await sendHttp(network, verb, url, SupportApi::_headers(endpoint.token), payload, endpoint.http);
}
}  // namespace

HttpHeaders SupportApi::_headers(const QString& token) {
    return HttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                       {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

QCoro::Task<SupportTicketsResult> SupportApi::fetchTickets(SupportEndpoint endpoint) {
    try {
        const HttpAnswer answer =
            co_await exchange(std::move(endpoint), "GET", QStringLiteral("/api/support/tickets"), std::nullopt);
        // Only 200 counts as loaded; a 401 gets the same text as a 500 here, unlike in
        // createTicket.
        if (answer.statusCode != 200) {
            co_return SupportTicketsResult{QStringLiteral("Anfragen konnten nicht geladen werden"), false, {}};
        }
        const auto object =
            json::parseObject(std::string_view(answer.body.constData(), static_cast<size_t>(answer.body.size())));
        if (!object) {
            // The catch of this method drops the wording of this throw and of the two below; the
            // caller gets kConnectionFailed, as for a transport failure.
            throw std::runtime_error("ticket list is not a JSON object");
        }
        QList<Json> tickets;
        auto it = object->find("tickets");
        // A missing or null "tickets" means that there are none: ok is true and the list is empty.
        if (it != object->end() && !it->is_null()) {
            if (!it->is_array()) {
                throw std::runtime_error("tickets is not a list");
            }
            for (const auto& ticket : *it) {
                // One bad element fails the whole list: for [{}, 7] the first ticket is not
                // returned either, because the local list is handed out only at the end.
                if (!ticket.is_object()) {
                    throw std::runtime_error("ticket is not a JSON object");
                }
                tickets.append(ticket);
            }
        }
        co_return SupportTicketsResult{std::nullopt, true, std::move(tickets)};
    } catch (const std::exception&) {
    }
    // Reached only after an exception, since each path through the try block ends in its own
    // co_return.
    co_return SupportTicketsResult{kConnectionFailed, false, {}};
}

QCoro::Task<SupportResult> SupportApi::createTicket(SupportEndpoint endpoint, QString category, QString subject,
                                                    QString message) {
    Json body = Json::object();
    body["category"] = json::toStd(category);
    body["subject"] = json::toStd(subject);
    body["message"] = json::toStd(message);
    try {
        const HttpAnswer answer =
            co_await exchange(std::move(endpoint), "POST", QStringLiteral("/api/support/tickets"), std::move(body));
        if (answer.statusCode == 200) {
            co_return SupportResult{std::nullopt, true};
        }
        // 401 means the request was not authenticated, so the user is told to log in again. Other
        // codes, 201 included, get the general text.
        if (answer.statusCode == 401) {
            co_return SupportResult{QStringLiteral("Nicht angemeldet, bitte erneut anmelden"), false};
        }
        co_return SupportResult{QStringLiteral("Anfrage konnte nicht gesendet werden"), false};
    } catch (const std::exception&) {
    }
    co_return SupportResult{kConnectionFailed, false};
}

QCoro::Task<SupportResult> SupportApi::reply(SupportEndpoint endpoint, QString ticketId, QString message) {
    Json body = Json::object();
    body["message"] = json::toStd(message);
    // The id is one path segment ("/", "?", "#" and the rest percent-encoded). An empty id and
    // the ids "." and ".." cannot be one: URLs treat a percent-encoded dot as a dot, and the dot
    // segments would be resolved away into another address. Nothing is sent for them.
    if (ticketId.isEmpty() || ticketId == QLatin1String(".") || ticketId == QLatin1String("..")) {
        co_return SupportResult{QStringLiteral("Antwort konnte nicht gesendet werden"), false};
    }
    // The id "a/b" gives /api/support/tickets/a%2Fb/messages; left as it is, its slash would add a
    // path segment and address something else.
    const QString path = QStringLiteral("/api/support/tickets/") + encodeUrlComponent(ticketId) + QStringLiteral("/messages");
    try {
        const HttpAnswer answer = co_await exchange(std::move(endpoint), "POST", path, std::move(body));
        if (answer.statusCode == 200) {
            co_return SupportResult{std::nullopt, true};
        }
        co_return SupportResult{QStringLiteral("Antwort konnte nicht gesendet werden"), false};
    } catch (const std::exception&) {
    }
    co_return SupportResult{kConnectionFailed, false};
}

QCoro::Task<SupportResult> ReportApi::reportUser(SupportEndpoint endpoint, QString username, QString reason) {
    Json body = Json::object();
    body["username"] = json::toStd(username);
    body["reason"] = json::toStd(reason);
    try {
        const HttpAnswer answer =
            co_await exchange(std::move(endpoint), "POST", QStringLiteral("/api/users/report"), std::move(body));
        if (answer.statusCode == 200) {
            co_return SupportResult{std::nullopt, true};
        }
        // 429 is the HTTP status for too many requests, so the text asks the user to try later
        // instead of reporting a plain failure.
        if (answer.statusCode == 429) {
            co_return SupportResult{QStringLiteral("Zu viele Meldungen. Bitte später erneut."), false};
        }
        co_return SupportResult{QStringLiteral("Meldung konnte nicht gesendet werden"), false};
    } catch (const std::exception&) {
    }
    co_return SupportResult{kConnectionFailed, false};
}

QString formatSupportTimestamp(const std::optional<QString>& value) {
    if (!value) {
        return QStringLiteral("-");
    }
    QString text = value->trimmed();
    // "2024-03-07 09:05:00" is accepted like the "T" form.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!time.isValid()) {
        // Returns the argument and not the working copy, so the caller sees the text without the
        // trimming or the inserted "T".
        return *value;
    }
    // A time without zone is local already.
    return localtime::toLocal(time).toString(QStringLiteral("dd.MM. HH:mm"));
}

QString formatSupportTimestamp(const Json& value) {
    if (value.is_null()) {
        return QStringLiteral("-");
    }
    if (value.is_string()) {
        return formatSupportTimestamp(std::optional<QString>(json::fromStd(value.get_ref<const std::string&>())));
    }
    // Other JSON types go through their JSON text: the number 17 becomes "17", which is no time
    // and so is shown as it is.
    return formatSupportTimestamp(std::optional<QString>(json::fromStd(json::dump(value))));
}

}  // namespace brenvoly
