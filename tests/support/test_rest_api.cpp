/*
 * Serves a REST API from memory, so a client can be tested against accounts, contacts, tickets and
 * files without a real backend. A routing rule hands matching requests to handle(), which records
 * the request, then takes a canned answer, a stored file or the result of dispatch(). dispatch()
 * lets registration and recovery through without a token, checks the bearer token for the rest and
 * passes on to one handler per path group. Handlers and test-side setters share the same per-user
 * maps, keyed by lower-case user name, so a test can prepare state before a call and inspect it
 * afterwards. An answer can also be parked and sent later. A separate TLS server at the end
 * accepts connections and leaves them unanswered.
 */
#include "support/test_rest_api.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUrlQuery>
#include <QUuid>

#include "support/test_ca.h"
#include "support/test_server.h"

namespace brenvoly::testing {

namespace {

using json::fromStd;
using json::toStd;

// Claims every request under the REST prefixes and matches on the path as sent (percent-encoded),
// so an encoded "/" inside an id stays inside its segment.
class RestPrefixRule : public QHttpServerRouterRule {
public:
    // The pattern goes to the base class, but matches() below decides without looking at it.
    RestPrefixRule(const QString& pattern, RouterHandler handler) : QHttpServerRouterRule(pattern, std::move(handler)) {}

protected:
    // Returning false leaves the request to the server's other rules. The trailing slash in the
    // prefixes matters: "/files/x" is claimed, "/files" is not, while "/upload" has to match
    // exactly.
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch* match) const override {
        const QString path = request.url().path(QUrl::FullyEncoded);
        if (!path.startsWith(QLatin1String("/api/")) && path != QLatin1String("/upload") &&
            !path.startsWith(QLatin1String("/files/"))) {
            return false;
        }
        // The prefix test has already decided; this pattern just fills *match with a successful
        // match, which has no capture groups to turn into handler arguments.
        static const QRegularExpression any(QStringLiteral(".*"));
        *match = any.match(path);
        return true;
    }
};

QByteArray body(const Json& value) {
    return QByteArray::fromStdString(json::dump(value));
}

// Starts from Json::object(), so an empty list gives {} and not null. Taking explicit pairs also
// avoids the ambiguity of nested brace lists, where the JSON library has to guess between array
// and object. A repeated key keeps its last value.
Json obj(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) {
        out[key] = value;
    }
    return out;
}

// The body has the form {"error": "NOT_FOUND"}: a fixed code that a client can compare.
Json error(const char* code) {
    return obj({{"error", code}});
}

// The upper-case name is what the handlers compare with, and it is the first half of the "GET
// /path" keys of canned and held answers. "OTHER" equals none of the methods the handlers ask for.
QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

QString nowIso() {
    return json::isoUtc(QDateTime::currentDateTimeUtc());
}

// An empty array counts as a text list, so a client can clear a setting by sending []. One element
// of another type spoils the whole list: ["a", 1] is refused.
bool isTextList(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& v : value) {
        if (!v.is_string()) {
            return false;
        }
    }
    return true;
}

// The state of a user before setup and again after disabling. Unset values are present as null
// instead of being left out, so a status answer has the same keys in both cases.
Json defaultParental() {
    return obj({{"enabled", false},
                {"allowedContacts", Json::array()},
                {"timeWindowStart", nullptr},
                {"timeWindowEnd", nullptr},
                {"dailyMessageLimit", nullptr},
                {"dailyMessageCount", 0},
                {"dailyMessageDate", nullptr},
                {"blockedWords", Json::array()},
                {"contactApprovalMode", "whitelist"},
                {"blockMedia", false},
                {"emergencyContacts", Json::array()},
                {"paused", false},
                {"ageProfile", nullptr}});
}

// Gives 64 lower-case hex digits. The digest in the PIN header is compared with this as plain
// text, so upper-case digits would not match.
QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The parameter has to follow the start of the header or a semicolon, so asking for "name" does
// not hit the tail of "filename". For form-data; name="file"; filename="a.png" the name is file. A
// parameter that is absent gives an empty array, as an empty value does.
QByteArray headerParam(const QByteArray& header, const QByteArray& name) {
    // name="value" or name=value inside a header such as Content-Disposition.
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|([^;\\s]*))")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(name))),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromUtf8(header));
    if (!m.hasMatch()) {
        return {};
    }
    // Group 1 is the value as written, group 2 the text between quotes, group 3 the bare form. A
    // leading quote in group 1 marks the quoted form even when nothing stands between the quotes.
    return (m.capturedLength(2) > 0 || m.captured(1).startsWith(QLatin1Char('"'))) ? m.captured(2).toUtf8()
                                                                                     : m.captured(3).toUtf8();
}

}  // namespace

// A body that does not parse becomes a discarded value, which is neither object nor array.
// Handlers can therefore test for members without a separate parse error path, and the missing
// members lead to their own 400 answers.
Json RestRequest::json() const {
    return json::parse(std::string_view(body.constData(), static_cast<size_t>(body.size()))).value_or(Json(Json::value_t::discarded));
}

// Returns nullopt for another content type and for malformed data, even if earlier parts were read
// well. A form that closes right after its first delimiter is valid and gives an empty list, so
// callers have to treat "malformed" and "nothing in it" separately.
std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& data) {
    if (!contentType.toLower().startsWith("multipart/form-data")) {
        return std::nullopt;
    }
    const QByteArray boundary = headerParam(contentType, "boundary");
    if (boundary.isEmpty()) {
        return std::nullopt;
    }
    // On the wire each boundary carries two more dashes than in the header: boundary=B is written
    // as --B between parts and --B-- at the end.
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    // Bytes ahead of the first delimiter are skipped.
    qsizetype pos = data.indexOf(delimiter);
    if (pos < 0) {
        return std::nullopt;
    }
    while (true) {
        // At the top of each round pos stands on the first dash of a delimiter. The two bytes
        // behind it decide: "--" closes the form, a line break opens another part, and anything
        // else is malformed.
        pos += delimiter.size();
        if (data.mid(pos, 2) == "--") {
            return parts;
        }
        if (data.mid(pos, 2) != "\r\n") {
            return std::nullopt;
        }
        pos += 2;
        // A blank line ends the part's headers. Searching from pos keeps the search from finding
        // the blank line of an earlier part.
        const qsizetype headersEnd = data.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0) {
            return std::nullopt;
        }
        FormPart part;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes.
        for (const QByteArray& line : data.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            // Skips lines without a colon and lines with nothing in front of it, so an odd header
            // does not make the whole form fail.
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParam(value, "name"));
                // fileName is set as soon as the parameter is there, even when its value is empty.
                // Its presence is how the handlers tell a file from a plain text field.
                if (value.contains("filename=")) {
                    part.fileName = QString::fromUtf8(headerParam(value, "filename"));
                }
            } else if (name == "content-type") {
                part.contentType = QString::fromUtf8(value);
            }
        }
        const qsizetype dataStart = headersEnd + 4;
        // The line break before the delimiter belongs to the delimiter, not to the data. Searching
        // for both together keeps it out of the part and lets binary data contain line breaks of
        // its own.
        const qsizetype next = data.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0) {
            return std::nullopt;
        }
        part.data = data.mid(dataStart, next - dataStart);
        parts.append(part);
        // Steps over the line break to the dashes, as the top of the loop expects. With data at
        // 100 and 5 bytes long, next is 105 and pos becomes 107.
        pos = next + 2;
    }
}

// The route captures this, so the object has to stay alive for as long as the server may still
// deliver requests.
TestRestApi::TestRestApi(TestServer& server, QObject* parent) : QObject(parent), server_(server) {
    server_.http().route<RestPrefixRule>(
        QStringLiteral("/api/"), [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // The responder is passed on as an lvalue: handle() either writes to it at once or
            // moves it away to answer later.
            handle(request, responder);
        });
}

// Returns a copy, so a later request does not change what the caller holds. Before the first
// request there is nothing to return.
std::optional<RestRequest> TestRestApi::lastRequest() const {
    if (requests_.isEmpty()) {
        return std::nullopt;
    }
    return requests_.last();
}

// The path is given decoded and without a query, because handle() builds its lookup key that way.
// A canned answer comes before routing, so it needs no token and the handler's changes to the
// state do not happen.
void TestRestApi::setAnswer(const QString& method, const QString& path, int status, const QByteArray& answer) {
    canned_.insert(method + QLatin1Char(' ') + path, Answer{status, answer});
}

// Gives the newest code, since registration and each successful recovery overwrite the stored one.
// A test can use it without reading the answer of the earlier call.
std::optional<QString> TestRestApi::recoveryCodeOf(const QString& user) const {
    auto it = recoveryCodes_.constFind(user.toLower());
    if (it == recoveryCodes_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Sets both values together: passing no emoji also clears one set before, and the answers then
// carry null. The code set here is used in place of a generated one.
void TestRestApi::setMoodCode(const QString& user, const QString& code, const std::optional<QString>& emoji) {
    moodCodes_[user.toLower()] = code;
    moodEmojis_[user.toLower()] = emoji;
}

// The members are merged into the answer of the lookup by code, after the regular ones.
void TestRestApi::setProfileExtras(const QString& user, const Json& extras) {
    profileExtras_[user.toLower()] = extras;
}

// Falls back to the default state without creating an entry for the user.
Json TestRestApi::parentalStatus(const QString& user) const {
    return parental_.value(user.toLower(), defaultParental());
}

// Replaces the whole state and touches nothing else; the PIN digest is kept in a map of its own,
// which the setup route fills.
void TestRestApi::setParentalStatus(const QString& user, const Json& status) {
    parental_[user.toLower()] = status;
}

// Adds one direction only and does not look for duplicates; linkContacts() does both for the
// routes. Creation time and verification time get the same value.
void TestRestApi::addRealContact(const QString& user, const QString& contact, const QString& verifiedAtIso,
                                 const QString& method) {
    realContacts_[user.toLower()].append(obj({{"id", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                                              {"contact_username", toStd(contact.toLower())},
                                              {"verified_at", toStd(verifiedAtIso)},
                                              {"verification_method", toStd(method)},
                                              {"created_at", toStd(verifiedAtIso)}}));
}

QStringList TestRestApi::realContactsOf(const QString& user) const {
    QStringList out;
    for (const auto& c : realContacts_.value(user.toLower())) {
        out.append(json::string(c, "contact_username"));
    }
    return out;
}

// Holds at most one request per user, because a new one overwrites the last.
std::optional<Json> TestRestApi::verificationRequestOf(const QString& user) const {
    auto it = verificationRequests_.constFind(user.toLower());
    if (it == verificationRequests_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Lets a test play the deciding side: once the status is no longer "pending", the user can file
// another request.
void TestRestApi::setVerificationRequest(const QString& user, const Json& request) {
    verificationRequests_[user.toLower()] = request;
}

void TestRestApi::addInquiry(const QString& user, const Json& inquiry) {
    inquiries_[user.toLower()].append(inquiry);
}

// The id is the path segment right after /files/ in the address that the upload answered with.
std::optional<StoredFile> TestRestApi::storedFile(const QString& id) const {
    auto it = files_.constFind(id);
    if (it == files_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// Records first, then works out the answer, and last either sends or parks it. The handlers only
// return an Answer; writing to the connection is left to this method and releaseNewestHeld().
void TestRestApi::handle(const QHttpServerRequest& raw, QHttpServerResponder& responder) {
    RestRequest request;
    request.method = methodName(raw.method());
    // The recorded path keeps its percent-encoding, so a test can check what the client really
    // sent. Routing mostly uses the decoded form further down.
    request.path = raw.url().path(QUrl::FullyEncoded);
    request.query = raw.url().query(QUrl::FullyEncoded);
    for (const auto& [name, value] : raw.headers()) {
        // HTTP header names are case-insensitive, so they are stored in one spelling.
        request.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    }
    request.body = raw.body();
    // Stored before anything can refuse or hold the request, so lastRequest() also shows calls
    // that end in an error or are still waiting.
    requests_.append(request);

    const QString decodedPath = raw.url().path(QUrl::FullyDecoded);
    Answer answer;
    QByteArray contentType = "application/json";
    // The default content type stays "application/json" for canned answers, whatever bytes they
    // contain.
    auto canned = canned_.constFind(request.method + QLatin1Char(' ') + decodedPath);
    if (canned != canned_.constEnd()) {
        answer = *canned;
    } else if (request.method == QLatin1String("GET") && request.path.startsWith(QLatin1String("/files/"))) {
        // The address is the key: its random id is known only to whoever was sent the file, and
        // apps load pictures and hand files to the system's opener by the address alone.
        answer = serveFile(request.path, &contentType);
    } else {
        answer = dispatch(request, decodedPath, raw);
    }
    // Checked after the answer has been worked out: a held call has already changed the state and
    // only its answer is kept back. A test can so see the server done while the client still
    // waits.
    if (held_.contains(request.method + QLatin1Char(' ') + decodedPath)) {
        // The responder has to outlive this call, so it moves to the heap together with the
        // finished answer and type. After the move it must not be written to here, hence the
        // return.
        parked_.push_back(Parked{std::make_unique<QHttpServerResponder>(std::move(responder)), answer, contentType});
        return;
    }
    responder.write(answer.body, contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

// Works from the newest to the oldest: with A and then B parked, the first call answers B and the
// second A, so answers can overtake each other. It lifts no hold; further requests for a held path
// are parked as before. False means nothing was waiting.
bool TestRestApi::releaseNewestHeld() {
    if (parked_.empty()) {
        return false;
    }
    // Taken off the list before writing, so a responder is used for one answer only.
    Parked p = std::move(parked_.back());
    parked_.pop_back();
    p.responder->write(p.answer.body, p.contentType, static_cast<QHttpServerResponder::StatusCode>(p.answer.status));
    return true;
}

// Gives the user behind the token, or nothing if the header, the token or the account is missing.
// The account is checked as well, so a token alone is not enough once its account is gone.
std::optional<QString> TestRestApi::authenticate(const RestRequest& request) const {
    const QString header = request.header(QStringLiteral("authorization"));
    if (!header.startsWith(QLatin1String("Bearer "))) {
        return std::nullopt;
    }
    // "Bearer " is 7 characters long, so the token starts at index 7.
    const auto user = server_.userForToken(header.mid(7));
    if (!user || !server_.hasAccount(*user)) {
        return std::nullopt;
    }
    return user;
}

// The order carries meaning: what stands above the token check is open, everything below it works
// with a known user. An unknown path without a valid token therefore answers 401 and not 404.
TestRestApi::Answer TestRestApi::dispatch(const RestRequest& request, const QString& path,
                                          const QHttpServerRequest& raw) {
    const Json json = request.json();
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/auth/register")) {
        return registerAccount(json);
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/auth/recover")) {
        return recover(json);
    }
    // Handlers below get the user from the token and not from the body, so a client acts on its
    // own data only.
    const auto user = authenticate(request);
    if (!user) {
        return Answer{401, body(error("UNAUTHORIZED"))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/auth/change-password")) {
        return changePassword(*user, json);
    }
    if (path.startsWith(QLatin1String("/api/users/"))) {
        return users(*user, request, path, raw);
    }
    if (path.startsWith(QLatin1String("/api/parental/"))) {
        return parental(*user, request, path);
    }
    if (path.startsWith(QLatin1String("/api/real-contact/"))) {
        return realContact(*user, request, path);
    }
    if (path.startsWith(QLatin1String("/api/verification/"))) {
        return verification(*user, request, path);
    }
    // Routed on the encoded path, unlike its neighbours: a ticket id that contains "/" arrives as
    // %2F and must not be split into two segments.
    if (request.path.startsWith(QLatin1String("/api/support/tickets"))) {
        return support(*user, request, request.path);
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/upload")) {
        return upload(*user, request);
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// ---- /api/auth ----------------------------------------------------------------------------

TestRestApi::Answer TestRestApi::registerAccount(const Json& b) {
    // The checks run in a fixed order, which decides the error a client sees when several things
    // are wrong. Nothing is stored until all of them have passed.
    if (!b.is_object()) {
        return Answer{400, body(error("INVALID_REQUEST"))};
    }
    if (registrationClosed_) {
        return Answer{403, body(error("REGISTRATION_CLOSED"))};
    }
    const QString username = json::string(b, "username");
    const QString password = json::string(b, "password");
    const QString invite = json::string(b, "inviteCode");
    // Only lower case is accepted and nothing is converted: "anna" passes, "Anna" and "al" do not.
    // The name can thus serve directly as a key in the per-user maps.
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9._-]{3,30}$"));
    if (!valid.match(username).hasMatch()) {
        return Answer{400, body(error("INVALID_USERNAME"))};
    }
    // Requires the JSON value true; "true" as text or the number 1 is refused. The type test has
    // to come before get<bool>(), which throws on other types.
    if (!(b.contains("ageConfirmed") && b["ageConfirmed"].is_boolean() && b["ageConfirmed"].get<bool>())) {
        return Answer{400, body(error("AGE_NOT_CONFIRMED"))};
    }
    if (password.size() < 8) {
        return Answer{400, body(error("WEAK_PASSWORD"))};
    }
    if (server_.hasAccount(username)) {
        return Answer{409, body(error("USERNAME_TAKEN"))};
    }
    if (!inviteCodes_.contains(invite)) {
        return Answer{400, body(error("INVALID_INVITE"))};
    }
    // The stored flag tells whether the code may be used again; one without it is spent here. This
    // comes after the last check, so a failed attempt does not use up an invite.
    if (!inviteCodes_.value(invite)) {
        inviteCodes_.remove(invite);
    }
    server_.addAccount(username, password);
    // Takes the first 16 of a UUID's 32 hex digits, in upper case. Recovery compares the text
    // exactly, so case counts.
    const QString code = QUuid::createUuid().toString(QUuid::Id128).left(16).toUpper();
    recoveryCodes_[username] = code;
    return Answer{200, body(obj({{"success", true}, {"username", toStd(username)}, {"recoveryCode", toStd(code)}}))};
}

// An unknown user and a wrong code get the same answer, so the client cannot tell which of the two
// was wrong.
TestRestApi::Answer TestRestApi::recover(const Json& b) {
    const QString username = json::string(b, "username").toLower();
    const QString code = json::string(b, "recoveryCode");
    const QString newPassword = json::string(b, "newPassword");
    // The test for an empty code is needed because a user without a stored code reads as an empty
    // string, which an empty input would equal.
    if (!server_.hasAccount(username) || code.isEmpty() || recoveryCodes_.value(username) != code) {
        return Answer{401, body(error("INVALID_RECOVERY"))};
    }
    // Comes after the code check but before the code is replaced, so a password that is too short
    // leaves the code valid for another try.
    if (newPassword.size() < 8) {
        return Answer{400, body(error("WEAK_PASSWORD"))};
    }
    // The account exists already; adding it under the same name puts the new password in place.
    server_.addAccount(username, newPassword);
    // A recovery code works once; the answer carries the next one.
    const QString next = QUuid::createUuid().toString(QUuid::Id128).left(16).toUpper();
    recoveryCodes_[username] = next;
    return Answer{200, body(obj({{"success", true}, {"recoveryCode", toStd(next)}}))};
}

// A wrong old password answers 401 like a bad token does, so a client has to look at the error
// code: INVALID_PASSWORD here, UNAUTHORIZED from dispatch().
TestRestApi::Answer TestRestApi::changePassword(const QString& user, const Json& b) {
    const auto oldPassword = json::optString(b, "oldPassword");
    const auto newPassword = json::optString(b, "newPassword");
    if (!oldPassword || !newPassword) {
        return Answer{400, body(error("INVALID_REQUEST"))};
    }
    if (!server_.checkPassword(user, *oldPassword)) {
        return Answer{401, body(obj({{"error", "INVALID_PASSWORD"}, {"message", "Aktuelles Passwort ist falsch"}}))};
    }
    if (newPassword->size() < 8) {
        return Answer{400, body(error("WEAK_PASSWORD"))};
    }
    server_.addAccount(user, *newPassword);
    return Answer{200, body(obj({{"success", true}}))};
}

// ---- /api/users -----------------------------------------------------------------------------

QString TestRestApi::moodCodeFor(const QString& user) {
    // A code is made at the first question and kept, so later calls give the same one. Codes set
    // by a test are found here too.
    auto it = moodCodes_.constFind(user);
    if (it != moodCodes_.constEnd()) {
        return *it;
    }
    // Spreads the codes over 100000 to 999999, always six digits. The 1st entry gets 100000, the
    // 2nd 107919; with 114 entries 902766 wraps to 2766 and gives 102766. 7919 shares no factor
    // with 900000, so different counts below 900000 give different codes.
    const QString code = QString::number(100000 + moodCodes_.size() * 7919 % 900000);
    moodCodes_[user] = code;
    return code;
}

// The unparsed request comes along because its URL is needed to decode the query values.
TestRestApi::Answer TestRestApi::users(const QString& user, const RestRequest& request, const QString& path,
                                       const QHttpServerRequest& raw) {
    const QUrlQuery query(raw.url());
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/users/lookup")) {
        const QString name = query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
        return Answer{200, body(obj({{"exists", server_.hasAccount(name)}}))};
    }
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/users/lookup-by-code")) {
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        // Asks for each account's code until one fits, which also assigns codes to accounts that
        // had none. An account can be found this way before it has asked for its own code.
        for (const QString& account : server_.accounts()) {
            if (moodCodeFor(account) == code) {
                Json answer = obj({{"found", true}, {"username", toStd(account)}, {"moodCode", toStd(code)}});
                const auto emoji = moodEmojis_.value(account);
                // Both branches are wrapped in Json, as the conditional needs one common type. The
                // key is present even without an emoji.
                answer["moodEmoji"] = emoji ? Json(toStd(*emoji)) : Json(nullptr);
                // Kept in a local because items() only refers to the object it runs over. The
                // extras are written last and so win over a regular member of the same name.
                const Json extras = profileExtras_.value(account, Json::object());
                for (const auto& [key, value] : extras.items()) {
                    answer[key] = value;
                }
                return Answer{200, body(answer)};
            }
        }
        // Finding nobody is a normal result with status 200, not an error.
        return Answer{200, body(obj({{"found", false}}))};
    }
    if (request.method == QLatin1String("PUT") && path == QLatin1String("/api/users/mood-emoji")) {
        const auto emoji = json::optString(request.json(), "emoji");
        // The length counts UTF-16 units: a single 🌱 already takes 2, and emojis joined from
        // several characters take more.
        if (!emoji || emoji->isEmpty() || emoji->size() > 16) {
            return Answer{400, body(error("INVALID_EMOJI"))};
        }
        moodEmojis_[user] = *emoji;
        return Answer{200, body(obj({{"success", true}}))};
    }
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/users/mood-code")) {
        const auto emoji = moodEmojis_.value(user);
        return Answer{200, body(obj({{"moodCode", toStd(moodCodeFor(user))},
                                     {"moodEmoji", emoji ? Json(toStd(*emoji)) : Json(nullptr)}}))};
    }
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/users/trust-level")) {
        const auto count = realContacts_.value(user).size();
        // No contact gives level 0, one to four give 1, five or more give 2. Emoji and label below
        // follow from the level, so the bounds stand in this line only.
        const int level = count == 0 ? 0 : count < 5 ? 1 : 2;
        const char* emoji = level == 0 ? "🌱" : level == 1 ? "🌿" : "🌳";
        const char* label = level == 0 ? "Neu" : level == 1 ? "Bekannt" : "Vertraut";
        return Answer{200, body(obj({{"level", level},
                                     {"emoji", emoji},
                                     {"label", label},
                                     {"realContactCount", count},
                                     {"accountAgeDays", 0}}))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/users/report")) {
        const Json b = request.json();
        const auto target = json::optString(b, "username");
        const auto reason = json::optString(b, "reason");
        if (!target || !reason) {
            return Answer{400, body(error("INVALID_REQUEST"))};
        }
        // The limit comes before the look at the target, and only accepted reports count. With a
        // limit of 3 the fourth report answers 429, even for a name that does not exist.
        if (reportCounts_.value(user) >= reportLimit_) {
            return Answer{429, body(error("RATE_LIMITED"))};
        }
        if (!server_.hasAccount(TestServer::userNameOf(*target))) {
            return Answer{404, body(error("USER_NOT_FOUND"))};
        }
        reportCounts_[user] += 1;
        // The target is kept as the client wrote it, while the existence check above uses the name
        // that userNameOf() makes of it.
        reports_.append(obj({{"from", toStd(user)}, {"username", toStd(*target)}, {"reason", toStd(*reason)}}));
        return Answer{200, body(obj({{"success", true}}))};
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// ---- /api/parental ----------------------------------------------------------------------------

TestRestApi::Answer TestRestApi::parental(const QString& user, const RestRequest& request, const QString& path) {
    // The reference writes straight into the map. A user seen for the first time gets a null entry
    // here, which the next step turns into the default state.
    Json& state = parental_[user];
    if (state.is_null()) {
        state = defaultParental();
    }
    const Json b = request.json();
    const QString action = path.mid(QStringLiteral("/api/parental/").size());
    // Reading the state needs no PIN.
    if (request.method == QLatin1String("GET") && action == QLatin1String("status")) {
        return Answer{200, body(state)};
    }
    static const QRegularExpression pinFormat(QStringLiteral("^[0-9]{4,8}$"));
    if (request.method == QLatin1String("POST") && action == QLatin1String("setup")) {
        const QString pin = json::string(b, "pin");
        if (!pinFormat.match(pin).hasMatch() || !(b.contains("allowedContacts") && isTextList(b["allowedContacts"]))) {
            return Answer{400, body(error("INVALID_REQUEST"))};
        }
        // Setup is refused while the controls are on, so the PIN cannot be replaced without
        // disabling first, which needs the old PIN.
        if (state["enabled"] == true) {
            return Answer{409, body(error("ALREADY_ENABLED"))};
        }
        // Only the digest is kept. Verifying and disabling hash the PIN from the body again, while
        // the other changes compare the digest in the header.
        parentalPinHashes_[user] = sha256Hex(pin);
        state["enabled"] = true;
        state["allowedContacts"] = b["allowedContacts"];
        return Answer{200, body(obj({{"success", true}}))};
    }
    const bool enabled = state["enabled"] == true;
    // False while the controls are off, whatever PIN was sent; disabling is then refused as well.
    const bool pinMatches = enabled && sha256Hex(json::string(b, "pin")) == parentalPinHashes_.value(user);
    if (request.method == QLatin1String("POST") && action == QLatin1String("verify-pin")) {
        // A wrong PIN is a normal answer here, 200 with valid false; the change routes answer 403
        // instead.
        return Answer{200, body(obj({{"valid", pinMatches}}))};
    }
    if (request.method == QLatin1String("POST") && action == QLatin1String("disable")) {
        if (!pinMatches) {
            return Answer{403, body(error("INVALID_PIN"))};
        }
        // Drops the lists, limits and profile too, so a later setup starts from the defaults. The
        // digest goes with them.
        state = defaultParental();
        parentalPinHashes_.remove(user);
        return Answer{200, body(obj({{"success", true}}))};
    }
    // Every other change needs the PIN digest in "X-Parental-Pin".
    if (!enabled || request.header(QStringLiteral("X-Parental-Pin")) != parentalPinHashes_.value(user)) {
        // Unknown actions end here too when the PIN is missing or wrong; the 404 answers below are
        // reached only with the right one.
        return Answer{403, body(error("INVALID_PIN"))};
    }
    const Answer ok{200, body(obj({{"success", true}}))};
    const Answer bad{400, body(error("INVALID_REQUEST"))};
    // A profile is a preset over three settings: "10to12" gives 100 messages a day, blocked media
    // and approval mode. Single settings can be changed afterwards without altering the stored
    // profile name.
    if (request.method == QLatin1String("POST") && action == QLatin1String("age-profile")) {
        const QString profile = json::string(b, "profile");
        if (profile == QLatin1String("under10")) {
            state["dailyMessageLimit"] = 50;
            state["blockMedia"] = true;
            state["contactApprovalMode"] = "whitelist";
        } else if (profile == QLatin1String("10to12")) {
            state["dailyMessageLimit"] = 100;
            state["blockMedia"] = true;
            state["contactApprovalMode"] = "approval";
        } else if (profile == QLatin1String("13plus")) {
            state["dailyMessageLimit"] = nullptr;
            state["blockMedia"] = false;
            state["contactApprovalMode"] = "approval";
        } else {
            // Leaves before the profile name is stored, so an unknown profile changes nothing.
            return bad;
        }
        state["ageProfile"] = toStd(profile);
        return ok;
    }
    // The actions below are PUT only, so this one check covers them all.
    if (request.method != QLatin1String("PUT")) {
        return Answer{404, body(error("NOT_FOUND"))};
    }
    if (action == QLatin1String("emergency-contacts")) {
        if (!(b.contains("contacts") && isTextList(b["contacts"]))) return bad;
        state["emergencyContacts"] = b["contacts"];
        return ok;
    }
    if (action == QLatin1String("block-media")) {
        if (!(b.contains("block") && b["block"].is_boolean())) return bad;
        state["blockMedia"] = b["block"];
        return ok;
    }
    if (action == QLatin1String("contact-mode")) {
        const QString mode = json::string(b, "mode");
        if (mode != QLatin1String("whitelist") && mode != QLatin1String("approval")) return bad;
        state["contactApprovalMode"] = toStd(mode);
        return ok;
    }
    if (action == QLatin1String("blocked-words")) {
        if (!(b.contains("words") && isTextList(b["words"]))) return bad;
        state["blockedWords"] = b["words"];
        return ok;
    }
    if (action == QLatin1String("message-limit")) {
        // An explicit null removes the limit, but leaving the key out is an error. Fractions such
        // as 2.5 are refused.
        if (!b.contains("limit") || !(b["limit"].is_null() || b["limit"].is_number_integer())) return bad;
        state["dailyMessageLimit"] = b["limit"];
        return ok;
    }
    if (action == QLatin1String("time-window")) {
        static const QRegularExpression hhmm(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
        // b is const, so b[key] must not be reached for a missing key; contains() comes first for
        // that reason. Null and times such as "07:30" pass, "7:30" and "24:00" do not.
        auto valid = [&](const char* key) {
            return b.contains(key) &&
                   (b[key].is_null() || (b[key].is_string() && hhmm.match(fromStd(b[key].get<std::string>())).hasMatch()));
        };
        // Both ends are null, which means no window, or both are times. Their order is not
        // compared, so a window over midnight such as 22:00 to 06:00 is accepted.
        if (!valid("start") || !valid("end") || b["start"].is_null() != b["end"].is_null()) return bad;
        state["timeWindowStart"] = b["start"];
        state["timeWindowEnd"] = b["end"];
        return ok;
    }
    if (action == QLatin1String("pause")) {
        if (!(b.contains("paused") && b["paused"].is_boolean())) return bad;
        state["paused"] = b["paused"];
        return ok;
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// ---- /api/real-contact ------------------------------------------------------------------------

void TestRestApi::linkContacts(const QString& a, const QString& b, const QString& method) {
    // Makes the contact mutual with one shared timestamp. Each direction is checked separately, so
    // repeating a pairing adds nothing, keeps the first method and time, and fills in only a side
    // that was missing. The names have to be lower case, because that is how contacts are stored
    // and compared.
    const QString now = nowIso();
    if (!realContactsOf(a).contains(b)) {
        addRealContact(a, b, now, method);
    }
    if (!realContactsOf(b).contains(a)) {
        addRealContact(b, a, now, method);
    }
}

TestRestApi::Answer TestRestApi::realContact(const QString& user, const RestRequest& request, const QString& path) {
    const Json b = request.json();
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/real-contact/list")) {
        Json list = Json::array();
        for (const auto& c : realContacts_.value(user)) {
            list.push_back(c);
        }
        return Answer{200, body(obj({{"contacts", list}}))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/real-contact/pairing-code")) {
        QString code;
        do {
            // bounded(900000) gives 0 to 899999, so the code has six digits without leading zeros.
            // A draw that hits a waiting code is repeated, since it would otherwise take over the
            // other user's entry.
            code = QString::number(100000 + QRandomGenerator::global()->bounded(900000));
        } while (pairingCodes_.contains(code));
        pairingCodes_.insert(code, user);
        return Answer{200, body(obj({{"code", toStd(code)}}))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/real-contact/pair")) {
        const QString code = json::string(b, "code");
        auto it = pairingCodes_.find(code);
        if (it == pairingCodes_.end()) {
            return Answer{404, body(obj({{"error", "Code ungültig oder abgelaufen"}}))};
        }
        // Copied, because the entry is erased further down and the iterator is invalid after that.
        const QString other = *it;
        // Using one's own code answers 200 with success false and leaves the code in place for the
        // other person.
        if (other == user) {
            return Answer{200, body(obj({{"success", false}, {"error", "Eigener Code kann nicht verwendet werden"}}))};
        }
        // A code is spent by the first successful pairing.
        pairingCodes_.erase(it);
        linkContacts(user, other, QStringLiteral("qr"));
        return Answer{200, body(obj({{"success", true}, {"contact_username", toStd(other)}}))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/real-contact/shake")) {
        const auto gesture = json::optString(b, "gestureHash");
        if (!gesture || gesture->isEmpty()) {
            return Answer{400, body(error("INVALID_REQUEST"))};
        }
        // A test can supply its own clock and so reach the end of the window without waiting.
        const qint64 now = shakeClock_ ? shakeClock_() : QDateTime::currentMSecsSinceEpoch();
        // Two shakes of different users within the window (10 s unless a test sets another) match.
        for (qsizetype i = 0; i < shakes_.size(); ++i) {
            // Goes from the oldest shake on and passes over the user's own. The bound is
            // inclusive: with 10000 ms, a shake at 5000 still matches at 15000 but not at 15001.
            if (shakes_[i].user != user && now - shakes_[i].atMs <= shakeWindowMs_) {
                const QString other = shakes_[i].user;
                // Removed so that one shake pairs only once. The return below ends the loop, so
                // the shifted indexes do no harm.
                shakes_.removeAt(i);
                linkContacts(user, other, QStringLiteral("shake"));
                return Answer{200, body(obj({{"matched", true},
                                             {"contact_username", toStd(other)},
                                             {"session_id", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))}}))};
            }
        }
        // The first of the two has already been told "matched": false by the time the second
        // shakes; it can learn of the new contact from the contact list.
        shakes_.append(PendingShake{user, now});
        return Answer{200, body(obj({{"matched", false},
                                     {"session_id", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))}}))};
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// ---- /api/verification ------------------------------------------------------------------------

TestRestApi::Answer TestRestApi::verification(const QString& user, const RestRequest& request, const QString& path) {
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/verification/status")) {
        // Without a stored request the answer carries null, and a user without an assigned role
        // counts as "user".
        auto it = verificationRequests_.constFind(user);
        return Answer{200, body(obj({{"role", toStd(roles_.value(user, QStringLiteral("user")))},
                                     {"plan", nullptr},
                                     {"currentRequest", it == verificationRequests_.constEnd() ? Json(nullptr) : *it}}))};
    }
    if (request.method == QLatin1String("GET") && path == QLatin1String("/api/verification/inquiries")) {
        Json list = Json::array();
        for (const auto& inquiry : inquiries_.value(user)) {
            list.push_back(inquiry);
        }
        return Answer{200, body(obj({{"inquiries", list}}))};
    }
    if (request.method == QLatin1String("POST") && path == QLatin1String("/api/verification/request")) {
        // This route takes a form and not JSON. Other parts are read but not stored; only the
        // reason matters.
        const auto parts = parseMultipart(request.header(QStringLiteral("content-type")).toUtf8(), request.body);
        if (!parts) {
            return Answer{400, body(obj({{"error", "Ungültige Anfrage"}}))};
        }
        std::optional<QString> reason;
        for (const auto& part : *parts) {
            // A file that happens to be named "reason" is ignored. If the field occurs more than
            // once, the last one counts.
            if (part.name == QLatin1String("reason") && !part.fileName) {
                reason = QString::fromUtf8(part.data);
            }
        }
        if (!reason || reason->trimmed().isEmpty()) {
            return Answer{400, body(obj({{"error", "Bitte einen Grund angeben"}}))};
        }
        auto existing = verificationRequests_.constFind(user);
        // Only a pending request blocks a new one. After any other status the old request is
        // overwritten by one with a new id.
        if (existing != verificationRequests_.constEnd() && json::string(*existing, "status") == QLatin1String("pending")) {
            return Answer{409, body(obj({{"error", "Es läuft bereits eine Anfrage"}}))};
        }
        verificationRequests_[user] = obj({{"id", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                                           {"status", "pending"},
                                           {"reason", toStd(*reason)},
                                           {"createdAt", toStd(nowIso())}});
        return Answer{201, body(obj({{"success", true}}))};
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// ---- /api/support/tickets -----------------------------------------------------------------------

TestRestApi::Answer TestRestApi::support(const QString& user, const RestRequest& request, const QString& encodedPath) {
    // The path arrives still encoded. It is compared in full, because dispatch() checked only its
    // beginning.
    const Json b = request.json();
    const QString base = QStringLiteral("/api/support/tickets");
    if (encodedPath == base && request.method == QLatin1String("GET")) {
        Json list = Json::array();
        for (const auto& t : tickets_.value(user)) {
            list.push_back(t);
        }
        return Answer{200, body(obj({{"tickets", list}}))};
    }
    if (encodedPath == base && request.method == QLatin1String("POST")) {
        const auto category = json::optString(b, "category");
        const auto subject = json::optString(b, "subject");
        const auto message = json::optString(b, "message");
        // Text of blanks alone is refused, but accepted text is stored as sent, blanks included.
        if (!category || !subject || !message || subject->trimmed().isEmpty() || message->trimmed().isEmpty()) {
            return Answer{400, body(error("INVALID_REQUEST"))};
        }
        const QString now = nowIso();
        // The number runs over all users, so ids handed out here do not repeat between them.
        // Json::array() makes sure the single message becomes a list with one element.
        Json ticket = obj({{"id", toStd(QStringLiteral("T-%1").arg(nextTicket_++))},
                           {"category", toStd(*category)},
                           {"subject", toStd(*subject)},
                           {"status", "open"},
                           {"created_at", toStd(now)},
                           {"updated_at", toStd(now)},
                           {"messages", Json::array({obj({{"sender", "user"}, {"body", toStd(*message)}, {"created_at", toStd(now)}})})}});
        tickets_[user].append(ticket);
        return Answer{200, body(obj({{"success", true}, {"ticket", ticket}}))};
    }
    // /api/support/tickets/<id>/messages, the id as one encoded segment.
    static const QRegularExpression replyPath(QStringLiteral("^/api/support/tickets/([^/]+)/messages$"));
    const auto m = replyPath.match(encodedPath);
    if (m.hasMatch() && request.method == QLatin1String("POST")) {
        // Decoded only after the path has been taken apart: "a%2Fb" matches as one segment and
        // then becomes the id "a/b". The other order would split it.
        const QString id = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
        const auto message = json::optString(b, "message");
        if (!message || message->trimmed().isEmpty()) {
            return Answer{400, body(error("INVALID_REQUEST"))};
        }
        // A reference, so the reply lands in the stored ticket. Only the user's own list is
        // searched, so the id of someone else's ticket answers 404.
        auto& list = tickets_[user];
        for (auto& ticket : list) {
            if (json::string(ticket, "id") == id) {
                const QString now = nowIso();
                // A reply from the user moves the update time but leaves the status alone;
                // answerTicket() is what changes it.
                ticket["messages"].push_back(obj({{"sender", "user"}, {"body", toStd(*message)}, {"created_at", toStd(now)}}));
                ticket["updated_at"] = toStd(now);
                return Answer{200, body(obj({{"success", true}}))};
            }
        }
        return Answer{404, body(error("TICKET_NOT_FOUND"))};
    }
    return Answer{404, body(error("NOT_FOUND"))};
}

// The support side of a conversation, called by a test instead of over HTTP. It appends as "admin"
// and moves the ticket to "in_progress"; false means the user has no ticket with that id.
bool TestRestApi::answerTicket(const QString& user, const QString& id, const QString& text) {
    for (auto& ticket : tickets_[user.toLower()]) {
        if (json::string(ticket, "id") == id) {
            const QString now = nowIso();
            ticket["messages"].push_back(obj({{"sender", "admin"}, {"body", toStd(text)}, {"created_at", toStd(now)}}));
            ticket["status"] = "in_progress";
            ticket["updated_at"] = toStd(now);
            return true;
        }
    }
    return false;
}

// Replaces the user's whole list. The counter for new ids stays where it is, and lookups take the
// first ticket with a matching id.
void TestRestApi::setTickets(const QString& user, const QList<Json>& tickets) { tickets_[user.toLower()] = tickets; }

// ---- /upload and /files ---------------------------------------------------------------------------

TestRestApi::Answer TestRestApi::upload(const QString& user, const RestRequest& request) {
    constexpr qsizetype kMaxBytes = 25 * 1024 * 1024;
    // Measured on the whole body before it is parsed. The extra 64 KiB leave room for delimiters
    // and part headers around a file of the full 25 MiB, so the bound is 26279936 bytes.
    if (request.body.size() > kMaxBytes + 64 * 1024) {
        return Answer{413, body(error("FILE_TOO_LARGE"))};
    }
    const auto parts = parseMultipart(request.header(QStringLiteral("content-type")).toUtf8(), request.body);
    if (!parts) {
        return Answer{400, body(error("INVALID_REQUEST"))};
    }
    for (const auto& part : *parts) {
        // A text field called "file" does not count. The first real file is stored and answered,
        // later ones are ignored.
        if (part.name != QLatin1String("file") || !part.fileName) {
            continue;
        }
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        StoredFile file{user, *part.fileName,
                        part.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : part.contentType,
                        part.data};
        files_.insert(id, file);
        // Encoding the name keeps a "/" or a blank in it from breaking the address: "a b.png" ends
        // in /a%20b.png.
        const QString url = QStringLiteral("/files/") + id + QLatin1Char('/') +
                            QString::fromLatin1(QUrl::toPercentEncoding(file.name));
        return Answer{200, body(obj({{"url", toStd(url)},
                                     {"fileName", toStd(file.name)},
                                     {"fileSize", file.bytes.size()},
                                     {"fileType", toStd(file.type)}}))};
    }
    // The form was readable but held no file, in contrast to the malformed one above.
    return Answer{400, body(error("NO_FILE"))};
}

// Only the first segment, the id, selects the file; the name behind it is not compared. The
// content type is overwritten on success only, so a 404 keeps the JSON type set by the caller.
TestRestApi::Answer TestRestApi::serveFile(const QString& path, QByteArray* contentType) {
    const QStringList segments = path.mid(QStringLiteral("/files/").size()).split(QLatin1Char('/'));
    auto it = files_.constFind(segments.value(0));
    if (it == files_.constEnd()) {
        return Answer{404, body(error("NOT_FOUND"))};
    }
    *contentType = it->type.toUtf8();
    return Answer{200, it->bytes};
}

// ---- StalledTlsServer -------------------------------------------------------------------------------

StalledTlsServer::StalledTlsServer(QObject* parent) : QObject(parent) {
    // Set before listen(), so the certificate is in place when the first client connects.
    server_.setSslConfiguration(TestCa::instance().serverTlsConfiguration());
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
        // Takes out everything that is waiting, so one signal may stand for several connections.
        while (server_.hasPendingConnections()) {
            QTcpSocket* socket = server_.nextPendingConnection();
            ++connections_;
            // Read and drop whatever comes; never answer.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            // The sockets now belong to this object and stay open until it goes, so a client sees
            // silence and not a closed connection.
            socket->setParent(this);
        }
    });
}

// Port 0 lets the system choose a free one, so test runs side by side do not collide. The chosen
// port is known only after listening has succeeded, which is why it is read afterwards.
bool StalledTlsServer::listen() {
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    port_ = server_.serverPort();
    return true;
}

}  // namespace brenvoly::testing
