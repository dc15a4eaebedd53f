#pragma once
// Support tickets and user reports. Stateless: every call takes the https origin of the server
// and the bearer token, waits at most its time limit and never throws; failures are German texts
// for the dialogs.
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/api/http_exchange.h"
#include "shared/util/json_util.h"

namespace brenvoly {

// Where and as whom a support or report call goes.
struct SupportEndpoint {
    QString baseUrl;  // "https://" + host
    QString token;
    HttpOptions http = {};
};

struct SupportTicketsResult {
    std::optional<QString> errorMessage;
    bool ok = false;
    QList<Json> tickets;
};

struct SupportResult {
    std::optional<QString> errorMessage;
    bool ok = false;
};

class SupportApi {
public:
    static QCoro::Task<SupportTicketsResult> fetchTickets(SupportEndpoint endpoint);
    static QCoro::Task<SupportResult> createTicket(SupportEndpoint endpoint, QString category, QString subject,
                                                   QString message);
    static QCoro::Task<SupportResult> reply(SupportEndpoint endpoint, QString ticketId, QString message);

    // {"Content-Type": "application/json", "Authorization": "Bearer " + token}
    static HttpHeaders _headers(const QString& token);
};

class ReportApi {
public:
    static QCoro::Task<SupportResult> reportUser(SupportEndpoint endpoint, QString username, QString reason);
};

// "07.03. 09:05" in local time; "-" for none or JSON null; the text itself when it is no time.
QString formatSupportTimestamp(const std::optional<QString>& value);
QString formatSupportTimestamp(const Json& value);

}  // namespace brenvoly
