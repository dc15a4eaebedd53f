/*
 * Sends the two account calls, registration and recovery, as JSON POSTs and turns each outcome
 * into an AuthApiResult. Both calls build a body and hand it to _post together with a path and the
 * mapper that words their errors. _post does the exchange: a 200 with a JSON object becomes a
 * success, any other answer goes through the mapper, and a caught exception becomes the connection
 * text. Nothing is kept between calls.
 */
#include "desktop/services/auth_api.h"

#include <QNetworkAccessManager>
#include <exception>

#include "brenvoly/build_settings.h"

namespace brenvoly {

AuthServer AuthServer::configured() {
    AuthServer server;
    server.origin = QStringLiteral("https://") + QString::fromUtf8(settings::kServerHost);
    // 443 is the https default, so it is left out of the origin; a port of 8443 would append
    // ":8443".
    if (settings::kServerPort != 443) {
        server.origin += QLatin1Char(':') + QString::number(settings::kServerPort);
    }
    return server;
}

QCoro::Task<AuthApiResult> AuthApi::registerAccount(RegisterRequest request, AuthServer server) {
    Json body = Json::object();
    body["username"] = json::toStd(request.username);
    body["password"] = json::toStd(request.password);
    body["inviteCode"] = json::toStd(request.inviteCode);
    // RegisterRequest has no field for the age, so this is sent as true for every caller; the
    // confirmation has to be obtained before the call.
    body["ageConfirmed"] = true;
    // Not a coroutine itself: the task of _post is passed on, and _post takes its arguments by
    // value so they live in its own frame while it waits.
    return _post(std::move(body), &AuthApi::_registerError, QStringLiteral("/api/auth/register"), std::move(server));
}

QCoro::Task<AuthApiResult> AuthApi::recover(RecoverRequest request, AuthServer server) {
    Json body = Json::object();
    body["username"] = json::toStd(request.username);
    body["recoveryCode"] = json::toStd(request.recoveryCode);
    body["newPassword"] = json::toStd(request.newPassword);
    return _post(std::move(body), &AuthApi::_recoverError, QStringLiteral("/api/auth/recover"), std::move(server));
}

QCoro::Task<AuthApiResult> AuthApi::_post(Json body, ErrorMapper mapper, QString path, AuthServer server) {
    try {
        const QUrl url = httpsUrl(server.origin + path);
        QNetworkAccessManager network;
        HttpHeaders headers;
        headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
        QByteArray payload = QByteArray::fromStdString(json::dump(body));
        const HttpAnswer answer = co_await sendHttp(network, "POST", url, std::move(headers), std::move(payload), server.http);
        const auto object =
            json::parseObject(std::string_view(answer.body.constData(), static_cast<size_t>(answer.body.size())));
        // Both conditions count: a 200 whose body is no JSON object falls through to the mapper
        // with no code and ends in its general text.
        if (answer.statusCode == 200 && object) {
            co_return AuthApiResult::success(*object);
        }
        std::optional<QString> code;
        if (object) {
            auto it = object->find("error");
            if (it != object->end() && !it->is_null()) {
                if (!it->is_string()) {
                    // Caught at the end of this function, so a malformed error code is reported as
                    // kConnectionFailed and never reaches the mapper.
                    throw std::runtime_error("error code is not a text");
                }
                code = json::fromStd(it->get_ref<const std::string&>());
            }
        }
        co_return AuthApiResult::failure(mapper(answer.statusCode, code));
    } catch (const std::exception&) {
    }
    co_return AuthApiResult::failure(kConnectionFailed);
}

QString AuthApi::_registerError(int status, const std::optional<QString>& code) {
    if (status == 429) return QStringLiteral("Zu viele Versuche, bitte später erneut");
    // A missing code becomes an empty text, which matches no case below and so gets the general
    // message, as an unknown code does.
    const QString c = code.value_or(QString());
    if (c == QLatin1String("USERNAME_TAKEN")) return QStringLiteral("Benutzername bereits vergeben");
    if (c == QLatin1String("WEAK_PASSWORD")) return QStringLiteral("Passwort: mind. 8 Zeichen");
    if (c == QLatin1String("INVALID_INVITE")) return QStringLiteral("Einladungscode ungültig oder bereits verbraucht");
    if (c == QLatin1String("AGE_NOT_CONFIRMED")) return QStringLiteral("Bitte Altersbestätigung setzen");
    if (c == QLatin1String("REGISTRATION_CLOSED")) return QStringLiteral("Registrierung ist derzeit geschlossen");
    if (c == QLatin1String("INVALID_USERNAME")) return QStringLiteral("Benutzername: 3–30 Zeichen, nur a–z 0–9 . _ -");
    return QStringLiteral("Registrierung fehlgeschlagen, bitte erneut versuchen");
}

QString AuthApi::_recoverError(int status, const std::optional<QString>& code) {
    if (status == 429) return QStringLiteral("Zu viele Versuche, bitte später erneut");
    // Decided before the code is looked at: a 401 carrying WEAK_PASSWORD still gives this text,
    // which does not tell which of the two entries was wrong.
    if (status == 401) return QStringLiteral("Benutzername oder Wiederherstellungs-Code falsch");
    const QString c = code.value_or(QString());
    if (c == QLatin1String("INVALID_RECOVERY")) return QStringLiteral("Benutzername oder Wiederherstellungs-Code falsch");
    if (c == QLatin1String("WEAK_PASSWORD")) return QStringLiteral("Passwort: mind. 8 Zeichen");
    return QStringLiteral("Wiederherstellung fehlgeschlagen, bitte erneut versuchen");
}

}  // namespace brenvoly
