/*
 * Runs one WebSocket session over TLS: opens the channel, logs in, exchanges JSON frames and
 * reconnects after a loss. Each channel belongs to a ConnectAttempt, and isCurrent() filters out
 * events of an attempt that was replaced or retired. Received text goes through onChannelText(),
 * which checks size and nesting, to handleFrame(), which changes the state or emits messageStream.
 * A loss after login goes through _onConnectionLost() to a timed _attemptReconnect(), until
 * disconnect() or a "session_terminated" frame sets closedForGood_. Frames sent through send() or
 * sendRaw() outside the authenticated state are dropped, not queued.
 */
#include "websocket_client/websocket_client.h"

#include <QNetworkRequest>
#include <algorithm>
#include <QUuid>
#include <QWebSocket>
#include <exception>
#include <memory>

#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/log.h"
#include "shared/util/secure_wipe.h"
#include "websocket_client/connect_attempt.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

namespace {

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString nowIso() {
    return json::isoUtc(QDateTime::currentDateTimeUtc());
}

// Builds the outer object shared by the "auth" frame and everything that goes through send():
// type, payload, a fresh id and the current UTC time. The payload is moved in, so a caller that
// still holds a secret in its own variable must wipe the returned frame as well.
Json envelope(const QString& type, Json payload) {
    Json frame = Json::object();
    frame["type"] = json::toStd(type);
    frame["payload"] = std::move(payload);
    frame["id"] = json::toStd(newUuid());
    frame["timestamp"] = json::toStd(nowIso());
    return frame;
}

// Reads the top-level text "type" of a frame without building the frame: stops as soon as it is
// read, at the first syntax error and where the nesting gets deeper than the bound. Names a
// refused frame in the log. (The SAX reader keeps its own stack: no recursion.)
class TypePeek final : public nlohmann::json_sax<Json> {
public:
    // Stays empty when no top-level "type" with a text value was reached, which peekType() reports
    // as "null".
    std::optional<std::string> type;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    // Returning false ends the parse, so a found type costs no further reading. A text at another
    // depth, or under another key, counts as an ordinary value.
    bool string(string_t& text) override {
        if (depth_ == 1 && typeNext_) {
            type = text;
            return false;
        }
        return value();
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    // Decided anew for each key, so a "type" inside a nested object is ignored: in
    // {"payload":{"type":"x"},"type":"y"} the inner key is met at depth 2 and the result is "y".
    bool key(string_t& key) override {
        typeNext_ = depth_ == 1 && key == "type";
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Any value directly in the root uses up the preceding key. After {"type":5 the flag is false
    // again.
    bool value() {
        if (depth_ == 1) {
            typeNext_ = false;
        }
        return true;
    }
    // A container is itself the value of the key before it, so value() runs before the depth
    // grows. With {"type":{"a":"b"}} this clears the flag at depth 1, and "b" is not taken for the
    // type.
    bool open() {
        value();
        return ++depth_ <= json::kMaxDepth;
    }
    // Back at depth 0 the root has ended; false stops the reader there, whatever follows in the
    // input.
    bool close() {
        --depth_;
        return depth_ > 0;
    }
    // Number of containers open at this point: 0 before the root, 1 directly inside it.
    int depth_ = 0;
    // True only between a root-level "type" key and its value.
    bool typeNext_ = false;
};

// The length of the UTF-8 form of `text`, without making it.
qint64 utf8Length(QStringView text) {
    qint64 n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;  // a surrogate pair gives 4
    }
    return n;
}

// Works on a cut-off head of a frame too: a syntax error at the cut just ends the parse, and a
// type read before it is kept. A type that lies behind the cut comes out as "null".
QString peekType(std::string_view utf8) {
    TypePeek peek;
    Json::sax_parse(utf8.begin(), utf8.end(), &peek, nlohmann::detail::input_format_t::json, /*strict=*/false);
    return peek.type ? json::fromStd(*peek.type) : QStringLiteral("null");
}

// Decodes a received text; on failure `error` names what went wrong without quoting the text.
std::optional<Json> decodeObject(const std::string& utf8, QString& error) {
    try {
        Json value = Json::parse(utf8);
        if (!value.is_object()) {
            error = QStringLiteral("not a JSON object");
            return std::nullopt;
        }
        return value;
    } catch (const Json::parse_error& e) {
        error = QStringLiteral("syntax error at byte %1").arg(static_cast<qulonglong>(e.byte));
    } catch (const std::exception&) {
        error = QStringLiteral("invalid JSON");
    }
    return std::nullopt;
}

const char* jsonKind(const Json& value) {
    return value.type_name();
}

}  // namespace

WebSocketClient::WebSocketClient(WebSocketClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The clock has to run before any "pong" restarts it or the heartbeat asks for the elapsed
    // time.
    lastPong_.start();
}

// Moves the attempt out of current_ first, so that nothing run by complete() finds it there. The
// channel is aborted rather than closed, as no one is left to wait for the closing handshake; it
// is a child of this object and is deleted with it.
WebSocketClient::~WebSocketClient() {
    if (password_) {
        secure::wipe(*password_);
    }
    // A pending connect call answers false; nothing is published any more.
    if (current_) {
        auto attempt = std::move(current_);
        attempt->listening = false;
        if (attempt->channel) {
            attempt->channel->disconnect(this);
            attempt->channel->abort();
        }
        attempt->complete(false);
    }
}

QUrl WebSocketClient::serverUrl() const {
    const QString host = host_.value_or(options_.host);
    const int port = port_.value_or(options_.port);
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(host);
    if (port != 443) {
        url.setPort(port);
    }
    url.setPath(QStringLiteral("/ws"));
    return url;
}

// Every channel event passes this test before it may touch the client's state. `listening` is
// checked as well because retire() clears it while current_ may still point to the attempt.
bool WebSocketClient::isCurrent(const std::shared_ptr<ConnectAttempt>& attempt) const {
    return attempt && attempt == current_ && attempt->listening;
}

// ---- connect ---------------------------------------------------------------------------------

QCoro::Task<bool> WebSocketClient::connect(QString username, QString password) {
    // Slots of the state signal and anything that runs during the wait may delete the client.
    // After each such point `self` is tested before a member is used.
    QPointer<WebSocketClient> self(this);
    // A channel of an earlier call is replaced: its events must not reach this one.
    if (current_) {
        retire(current_);
    }
    _safeAddState(ConnectionState::connecting);
    if (!self) {
        co_return false;
    }
    lastError_.reset();
    // Lifts the block left by an earlier disconnect() or "session_terminated", so that a later
    // loss leads to reconnecting again.
    closedForGood_ = false;
    host_ = options_.host;
    port_ = options_.port;
    // Kept beside the copy in the attempt: the attempt's copy is for this login, this one for
    // later reconnects. disconnect() and the destructor wipe it.
    password_ = password;

    const QUrl url = serverUrl();
    logLine(QStringLiteral("WebSocketClient: connecting to ") + url.toString());
    if (!url.isValid() || url.host().isEmpty()) {
        const QString error = url.isValid() ? QStringLiteral("no host") : url.errorString();
        logLine(QStringLiteral("WebSocketClient: connect exception: ") + error);
        lastError_ = QStringLiteral("WebSocket connect failed: ") + error;
        _safeAddState(ConnectionState::error);
        co_return false;
    }

    // Shared with every handler below, so a late signal still finds its own attempt and can be
    // told apart from the current one.
    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->username = username;
    attempt->password = password;
    auto* channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    channel->setSslConfiguration(options_.tls);
    // The limit holds for the bytes that arrive: the transport refuses a frame or message beyond
    // it from its header on, before reading it. WebSocket leaves no way to skip such a message:
    // the channel closes (1009) and the client reconnects as after any loss.
    const auto transportLimit = static_cast<quint64>(std::max<qint64>(options_.maxIncomingMessageBytes, 1));
    channel->setMaxAllowedIncomingFrameSize(transportLimit);
    channel->setMaxAllowedIncomingMessageSize(transportLimit);
    attempt->channel = channel;
    // Set before open(), as isCurrent() would otherwise reject events that arrive while the
    // channel is being opened.
    current_ = attempt;
    logLine(QStringLiteral("WebSocketClient: channel created"));

    logLine(QStringLiteral("WebSocketClient: setting up stream listener"));
    // `opened` is noted even for a retired attempt. The login starts only while connect() still
    // waits for an answer.
    QObject::connect(channel, &QWebSocket::connected, this, [this, attempt]() {
        attempt->opened = true;
        if (isCurrent(attempt) && attempt->pending) {
            _authenticate(attempt);
        }
    });
    QObject::connect(channel, &QWebSocket::textMessageReceived, this,
                     [this, attempt](const QString& text) { onChannelText(attempt, text); });
    // Binary messages are treated as UTF-8 text. onChannelText() measures the decoded text again,
    // which can be longer than the data: an invalid byte becomes U+FFFD, three bytes in UTF-8. The
    // refused frame is read for its type from the first 4096 bytes at most.
    QObject::connect(channel, &QWebSocket::binaryMessageReceived, this, [this, attempt](const QByteArray& data) {
        if (data.size() > options_.maxIncomingMessageBytes) {
            refuseFrame(attempt, QStringLiteral("too large"), QByteArrayView(data).first(std::min<qsizetype>(data.size(), 4096)),
                        data.size());
            return;
        }
        onChannelText(attempt, QString::fromUtf8(data));
    });
    QObject::connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, attempt, channel](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             // The server ended the connection: the channel is done, not failed.
                             onChannelDone(attempt);
                         } else {
                             onChannelError(attempt, channel->errorString());
                         }
                     });
    QObject::connect(channel, &QWebSocket::sslErrors, this, [this, attempt](const QList<QSslError>& errors) {
        // Certificate checks stay on: any TLS error ends this channel as a channel error.
        QStringList texts;
        for (const QSslError& e : errors) {
            texts.append(e.errorString());
        }
        onChannelError(attempt, texts.join(QStringLiteral("; ")));
    });
    // A message refused by the transport closes the channel with 1009: said once per channel,
    // whichever of the two signals comes first. Neither its type nor its contents were read.
    auto refusalLogged = std::make_shared<bool>(false);
    auto logRefusal = [this, channel, refusalLogged]() {
        if (*refusalLogged || channel->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData) {
            return;
        }
        *refusalLogged = true;
        logLine(QStringLiteral("WebSocketClient: frame dropped: too large (over %1 bytes, channel closed)")
                    .arg(options_.maxIncomingMessageBytes));
    };
    QObject::connect(channel, &QWebSocket::aboutToClose, this, logRefusal);
    QObject::connect(channel, &QWebSocket::disconnected, this, [this, attempt, logRefusal]() {
        logRefusal();
        if (!attempt->opened) {
            // A channel that never opened reports why only after its end (e.g. a refused
            // connection): give that error the chance to arrive first.
            QTimer::singleShot(0, this, [this, attempt]() { onChannelDone(attempt); });
            return;
        }
        onChannelDone(attempt);
    });
    channel->open(QNetworkRequest(url));

    // The auth time-out covers opening the channel and the answer to "auth".
    if (attempt->pending) {
        const auto answer = co_await waitForSignal(attempt.get(), &ConnectAttempt::finished, options_.authTimeout);
        if (!self) {
            co_return false;
        }
        // Both conditions are needed: an attempt answered by retire() from disconnect() or a newer
        // connect() is no longer pending, and its state must not be overwritten with `error` here.
        if (!answer && attempt->pending) {
            retire(attempt);
            // A newer connect() may own current_ by now; only the timed-out attempt is cleared.
            if (current_ == attempt) {
                current_.reset();
            }
            lastError_ = QStringLiteral("Authentication timeout");
            _safeAddState(ConnectionState::error);
            co_return false;
        }
    }
    co_return attempt->result;
}

// Sends the login as the first frame of an opened channel. It builds the frame itself, as send()
// drops everything before the state is authenticated. The device fields are left out when unset
// rather than sent as null.
void WebSocketClient::_authenticate(const std::shared_ptr<ConnectAttempt>& attempt) {
    _safeAddState(ConnectionState::authenticating);
    // A slot of the state signal may have called disconnect() or connect(), which retires this
    // attempt; the password is then not put into a frame.
    if (!isCurrent(attempt)) {
        return;
    }
    Json payload = Json::object();
    payload["username"] = json::toStd(attempt->username);
    payload["password"] = json::toStd(attempt->password);
    if (deviceId_) {
        payload["deviceId"] = json::toStd(*deviceId_);
    }
    if (deviceName_) {
        payload["deviceName"] = json::toStd(*deviceName_);
    }
    if (platform_) {
        payload["platform"] = json::toStd(*platform_);
    }
    if (attempt->channel) {
        // The password is in each form of the frame: every one is wiped after sending.
        Json frame = envelope(QStringLiteral("auth"), std::move(payload));
        std::string utf8 = json::dump(frame);
        QString text = json::fromStd(utf8);
        attempt->channel->sendTextMessage(text);
        secure::wipe(text);
        secure::wipe(utf8);
        secure::wipe(frame);
    }
    // Covers the case without a channel, in which the payload was never moved into a frame and
    // still holds the password.
    secure::wipe(payload);
    logLine(QStringLiteral("WebSocketClient: auth message sent, waiting for response..."));
}

// ---- channel events --------------------------------------------------------------------------

void WebSocketClient::onChannelError(const std::shared_ptr<ConnectAttempt>& attempt, const QString& error) {
    if (!isCurrent(attempt)) {
        return;
    }
    logLine(QStringLiteral("WebSocketClient: stream error: ") + error);
    lastError_ = QStringLiteral("Connection error: ") + error;
    if (attempt->pending) {
        // Cleared before the state is published, so a slot that calls connect() at once starts
        // from an empty current_ and its new attempt stays untouched by the retire() below, which
        // answers the old one.
        current_.reset();
        QPointer<WebSocketClient> self(this);
        _safeAddState(ConnectionState::error);
        if (self) {
            retire(attempt);
        }
        return;
    }
    if (state_ == ConnectionState::authenticated) {
        _onConnectionLost(QStringLiteral("stream error: ") + error);
    }
}

// Mirrors onChannelError() for an ordinary end, with `disconnected` in place of `error` and
// lastError_ left as it was. If an error was handled first, current_ is already reset and the call
// returns at once.
void WebSocketClient::onChannelDone(const std::shared_ptr<ConnectAttempt>& attempt) {
    if (!isCurrent(attempt)) {
        return;
    }
    logLine(QStringLiteral("WebSocketClient: stream done (state=") + toString(state_) + QLatin1Char(')'));
    if (attempt->pending) {
        current_.reset();
        QPointer<WebSocketClient> self(this);
        _safeAddState(ConnectionState::disconnected);
        if (self) {
            retire(attempt);
        }
        return;
    }
    if (state_ == ConnectionState::authenticated) {
        _onConnectionLost(QStringLiteral("stream done"));
    }
}

// Entry point for all received text. The bare words "ping" and "pong" are heartbeat signals and
// are taken out before any JSON check. Then come size, nesting and syntax, cheapest first, so an
// oversized text is never converted whole or parsed. A refused frame is dropped while the channel
// stays open.
void WebSocketClient::onChannelText(const std::shared_ptr<ConnectAttempt>& attempt, const QString& text) {
    if (!isCurrent(attempt)) {
        return;
    }
    if (text == QStringLiteral("pong")) {
        lastPong_.restart();
        return;
    }
    if (text == QStringLiteral("ping")) {
        if (attempt->channel) {
            attempt->channel->sendTextMessage(QStringLiteral("pong"));
        }
        return;
    }
    // The limit is in bytes but QString counts UTF-16 units: 1000 "€" signs have size 1000 and
    // take 3000 bytes.
    const qint64 size = utf8Length(text);
    if (size > options_.maxIncomingMessageBytes) {
        refuseFrame(attempt, QStringLiteral("too large"), text.left(4096).toUtf8(), size);
        return;
    }
    const std::string utf8 = json::toStd(text);
    // Refused before it becomes a value: every later walk over a frame recurses per level.
    if (json::nestingDepth(utf8) > json::kMaxDepth) {
        refuseFrame(attempt, QStringLiteral("nested deeper than %1").arg(json::kMaxDepth),
                    QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())), static_cast<qint64>(utf8.size()));
        return;
    }
    QString error;
    auto frame = decodeObject(utf8, error);
    if (!frame) {
        // The text itself may hold message contents or secrets: only its length is logged.
        logLine(QStringLiteral("WebSocketClient: json decode failed: %1 (length=%2)").arg(error).arg(text.size()));
        return;
    }
    handleFrame(attempt, std::move(*frame));
}

void WebSocketClient::refuseFrame(const std::shared_ptr<ConnectAttempt>& attempt, const QString& why,
                                  QByteArrayView head, qint64 size) {
    if (!isCurrent(attempt)) {
        return;
    }
    // Named by type and size only: the text may hold message contents or secrets.
    const QString type = peekType(std::string_view(head.data(), static_cast<std::size_t>(head.size())));
    logLine(QStringLiteral("WebSocketClient: frame dropped: %1 (type=%2, size=%3)").arg(why, type).arg(size));
}

// Login and session frames are handled here and change the state; the rest goes to messageStream.
// A missing or null type is still passed on, while a type that is not text is dropped. "auth_ok"
// and "auth_error" are not forwarded to listeners.
void WebSocketClient::handleFrame(const std::shared_ptr<ConnectAttempt>& attempt, Json frame) {
    QPointer<WebSocketClient> self(this);
    const auto typeIt = frame.find("type");
    QString type;
    if (typeIt == frame.end() || typeIt->is_null()) {
        logLine(QStringLiteral("WebSocketClient: received type=null"));
        emit messageStream(frame);
        return;
    }
    if (!typeIt->is_string()) {
        logLine(QStringLiteral("WebSocketClient: received type=(%1)").arg(QString::fromUtf8(jsonKind(*typeIt))));
        return;
    }
    type = json::fromStd(typeIt->get<std::string>());
    logLine(QStringLiteral("WebSocketClient: received type=") + type);
    const Json payload = json::object(frame, "payload");

    if (type == QStringLiteral("auth_ok")) {
        // The token goes into later frames through tokenValue() and sendRaw(). The name is needed
        // for reconnecting: _attemptReconnect() does nothing without it.
        token_ = json::optString(payload, "token");
        username_ = json::optString(payload, "username");
        serverDeviceId_ = json::optString(payload, "deviceId");
        if (!serverDeviceId_) {
            serverDeviceId_ = deviceId_;
        }
        _safeAddState(ConnectionState::authenticated);
        if (!self) {
            return;
        }
        lastPong_.restart();
        _startHeartbeat();
        logLine(QStringLiteral("WebSocketClient: authenticated!"));
        // Comes last, so that a resumed connect() finds the state, the token and the heartbeat
        // already in place.
        attempt->complete(true);
        return;
    }
    // Leaves closedForGood_ alone: during a reconnect a refused login counts as one more failed
    // try, and _attemptReconnect() schedules the next.
    if (type == QStringLiteral("auth_error")) {
        lastError_ = json::optString(payload, "message").value_or(QStringLiteral("Authentication failed"));
        // Stop listening first, so the channel's end cannot change the state any more.
        attempt->listening = false;
        if (current_ == attempt) {
            current_.reset();
        }
        _safeAddState(ConnectionState::error);
        if (!self) {
            return;
        }
        logLine(QStringLiteral("WebSocketClient: auth_error - ") + *lastError_);
        retire(attempt);  // answers the pending connect with false and closes the channel
        return;
    }
    if (type == QStringLiteral("session_terminated")) {
        lastError_ = json::optString(payload, "reason").value_or(QStringLiteral("Sitzung wurde beendet"));
        // Set before the state signal and the channel's end, so neither can start a reconnect.
        // Only a new connect() clears it.
        closedForGood_ = true;
        _stopHeartbeat();
        cancelReconnectTimer();
        _safeAddState(ConnectionState::disconnected);
        if (!self) {
            return;
        }
        emit messageStream(frame);
        if (!self) {
            return;
        }
        // The login session is over: the channel is closed, so its end cannot overwrite why.
        // A pending connect answers false.
        retire(attempt);
        // A slot of messageStream may already have called connect(); current_ then belongs to the
        // new attempt and is kept.
        if (current_ == attempt) {
            current_.reset();
        }
        return;
    }
    // Records the text for later and still forwards the frame. The state and the channel stay as
    // they are.
    if (type == QStringLiteral("error")) {
        lastError_ = json::optString(payload, "message").value_or(QStringLiteral("Server error"));
    }
    emit messageStream(frame);
}

// ---- heartbeat -------------------------------------------------------------------------------

void WebSocketClient::_startHeartbeat() {
    _stopHeartbeat();
    // Without a fresh start the age left from the previous connection could trip the first check.
    lastPong_.restart();
    pingTimer_ = new QTimer(this);
    pingTimer_->setInterval(options_.pingInterval);
    QObject::connect(pingTimer_, &QTimer::timeout, this, [this]() {
        if (state_ != ConnectionState::authenticated || !current_ || !current_->channel) {
            return;
        }
        QWebSocket* channel = current_->channel;
        // A send that takes no bytes means the socket is gone, so the loss is handled now rather
        // than at the pong time-out.
        if (!channel->isValid() || channel->sendTextMessage(QStringLiteral("ping")) <= 0) {
            _onConnectionLost(QStringLiteral("heartbeat send failed"));
        }
    });
    pingTimer_->start();
    pongCheckTimer_ = new QTimer(this);
    pongCheckTimer_->setInterval(options_.pongCheckInterval);
    QObject::connect(pongCheckTimer_, &QTimer::timeout, this, [this]() {
        if (state_ == ConnectionState::authenticated && lastPong_.elapsed() > options_.pongTimeout.count()) {
            _onConnectionLost(QStringLiteral("pong timeout"));
        }
    });
    pongCheckTimer_->start();
}

// Can run inside the timeout slot of one of these timers, by way of _onConnectionLost(). Hence
// deleteLater() instead of a direct delete, and null pointers so that a second call does nothing.
void WebSocketClient::_stopHeartbeat() {
    for (QTimer** timer : {&pingTimer_, &pongCheckTimer_}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
}

// ---- loss and reconnect ----------------------------------------------------------------------

void WebSocketClient::_onConnectionLost(const QString& reason) {
    if (closedForGood_) {
        return;
    }
    // A reconnect is already waiting; going on would restart its timer and push the attempt
    // further back.
    if (state_ == ConnectionState::disconnected && reconnectTimer_) {
        return;
    }
    logLine(QStringLiteral("[WSClient] Connection lost: ") + reason);
    _stopHeartbeat();
    cancelReconnectTimer();
    if (current_) {
        retire(current_);
        current_.reset();
    }
    QPointer<WebSocketClient> self(this);
    _safeAddState(ConnectionState::disconnected);
    if (!self) {
        return;
    }
    // A slot of the state signal may have called disconnect(), which clears all three and so
    // prevents the reconnect.
    if (host_ && port_ && password_) {
        _scheduleReconnect();
    }
}

void WebSocketClient::_scheduleReconnect() {
    if (closedForGood_ || !host_ || !port_ || !password_) {
        return;
    }
    // The count before this try picks the wait, the raised one goes into the log: the first try
    // uses reconnectWaits[0] and is logged as attempt 1. The seconds in the log are cut, so 1500
    // ms reads as 1s.
    const int n = attempts_;
    attempts_ = n + 1;
    const std::chrono::milliseconds wait = reconnectWait(n);
    logLine(QStringLiteral("[WSClient] Reconnect attempt %1 in %2s")
                .arg(attempts_)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    cancelReconnectTimer();
    reconnectTimer_ = new QTimer(this);
    reconnectTimer_->setSingleShot(true);
    QObject::connect(reconnectTimer_, &QTimer::timeout, this, [this]() {
        // Drops the fired timer first, so that _onConnectionLost() does not take it for one still
        // waiting. If someone called connect() meanwhile, the state is neither `disconnected` nor
        // `error`, and this try is skipped.
        cancelReconnectTimer();
        // A failed reconnect leaves the state at `error` (or `disconnected`): both go on trying.
        if (!closedForGood_ &&
            (state_ == ConnectionState::disconnected || state_ == ConnectionState::error)) {
            startDetached(_attemptReconnect(), QStringLiteral("reconnecting"));
        }
    });
    reconnectTimer_->start(wait);
}

// One turn of the retry loop: it either succeeds or schedules the next turn. The loop ends through
// the conditions that _scheduleReconnect() checks, so a disconnect() during the wait for connect()
// stops it.
QCoro::Task<void> WebSocketClient::_attemptReconnect() {
    if (closedForGood_ || !host_ || !port_ || !password_ || !username_) {
        co_return;
    }
    logLine(QStringLiteral("[WSClient] Attempting reconnect to %1:%2 as %3").arg(*host_).arg(*port_).arg(*username_));
    QPointer<WebSocketClient> self(this);
    bool ok = false;
    try {
        ok = co_await connect(*username_, *password_);
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        logLine(QStringLiteral("[WSClient] Reconnect exception: ") + QString::fromUtf8(e.what()));
        _scheduleReconnect();
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (ok) {
        // The waits begin again from the first entry only after success; failed tries keep the
        // count growing.
        attempts_ = 0;
        logLine(QStringLiteral("[WSClient] Reconnected successfully"));
        co_return;
    }
    logLine(QStringLiteral("[WSClient] Reconnect failed (auth=false, err=") + lastError_.value_or(QString()) +
            QLatin1Char(')'));
    _scheduleReconnect();
}

// Past the end of the list its last entry repeats. With waits of 1, 2 and 5 s, counts 0, 1, 2 and
// 7 give 1, 2, 5 and 5 s. The empty list is handled first, as the upper bound would otherwise be
// -1.
std::chrono::milliseconds WebSocketClient::reconnectWait(int scheduled) const {
    if (options_.reconnectWaits.isEmpty()) {
        return std::chrono::milliseconds{0};
    }
    return options_.reconnectWaits.at(std::clamp<qsizetype>(scheduled, 0, options_.reconnectWaits.size() - 1));
}

// Also called from the timer's own timeout slot, so the object is deleted later and not on the
// spot.
void WebSocketClient::cancelReconnectTimer() {
    if (reconnectTimer_) {
        reconnectTimer_->stop();
        reconnectTimer_->deleteLater();
        reconnectTimer_ = nullptr;
    }
}

// ---- disconnect ------------------------------------------------------------------------------

void WebSocketClient::disconnect() {
    closedForGood_ = true;
    _stopHeartbeat();
    cancelReconnectTimer();
    host_.reset();
    port_.reset();
    if (password_) {
        secure::wipe(*password_);
    }
    password_.reset();
    attempts_ = 0;
    if (current_) {
        retire(current_);
        current_.reset();
    }
    _safeAddState(ConnectionState::disconnected);
}

// Cuts an attempt off from the client and lets its socket close by itself. It leaves current_ to
// the caller, who must reset or replace it. A second call finds no channel and skips the closing.
// It also runs for attempts answered long ago, such as after a loss.
void WebSocketClient::retire(const std::shared_ptr<ConnectAttempt>& attempt) {
    attempt->listening = false;
    if (QWebSocket* channel = attempt->channel) {
        attempt->channel = nullptr;
        // Must come before close(): otherwise the `disconnected` signal of this deliberate end
        // would reach the client's handlers. The deletion below is connected afterwards so that it
        // survives this call.
        channel->disconnect(this);
        // Close the sending side; the socket goes away once closed (or shortly after, when the
        // peer never answers the close).
        QObject::connect(channel, &QWebSocket::disconnected, channel, &QObject::deleteLater);
        // An unconnected socket will not emit `disconnected` again, so it is deleted directly.
        if (channel->state() == QAbstractSocket::UnconnectedState) {
            channel->deleteLater();
        } else {
            channel->close();
            // With the channel as context object the timer is dropped when the channel is deleted
            // earlier, so the captured pointer is not used after that.
            QTimer::singleShot(2000, channel, [channel]() {
                channel->abort();
                channel->deleteLater();
            });
        }
    }
    attempt->complete(false);
}

// ---- sending ---------------------------------------------------------------------------------

void WebSocketClient::_safeAddState(ConnectionState state) {
    state_ = state;
    emit connectionStateStream(state);
}

// Checks only for a channel, not for the login; send() and sendRaw() make that check before they
// call it.
void WebSocketClient::sendText(const QString& text) {
    if (current_ && current_->channel) {
        current_->channel->sendTextMessage(text);
    }
}

// Without a token the key is still sent, with the value null.
Json WebSocketClient::tokenValue() const {
    return token_ ? Json(json::toStd(*token_)) : Json(nullptr);
}

// Completes the caller's own frame in place: a text id is kept, another or missing one replaced,
// the timestamp always overwritten. The token is added only to a payload that is an object, and
// replaces one already there.
void WebSocketClient::sendRaw(Json& frame) {
    if (state_ != ConnectionState::authenticated || !frame.is_object()) {
        return;
    }
    auto id = frame.find("id");
    if (id == frame.end() || !id->is_string()) {
        frame["id"] = json::toStd(newUuid());
    }
    frame["timestamp"] = json::toStd(nowIso());
    auto payload = frame.find("payload");
    if (payload != frame.end() && payload->is_object() && token_) {
        (*payload)["token"] = json::toStd(*token_);
    }
    sendText(json::fromStd(json::dump(frame)));
}

// The named copy is an lvalue and so selects the overload above, which changes its argument.
void WebSocketClient::sendRaw(Json&& frame) {
    Json owned = std::move(frame);
    sendRaw(owned);
}

// Common path of the typed senders below. It adds no token; each sender puts that into its
// payload. Outside the authenticated state the call has no effect and gives no sign of it.
void WebSocketClient::send(const QString& type, Json payload) {
    if (state_ != ConnectionState::authenticated) {
        return;
    }
    sendText(json::fromStd(json::dump(envelope(type, std::move(payload)))));
}

// ---- senders ---------------------------------------------------------------------------------

void WebSocketClient::sendPresence(const QString& status) {
    send(QStringLiteral("presence"), Json{{"status", json::toStd(status)}, {"token", tokenValue()}});
}

// Three cases: true and false are sent as such, an empty optional leaves the "shared" key out
// altogether.
void WebSocketClient::setPresenceShared(std::optional<bool> shared) {
    Json payload = Json::object();
    if (shared) {
        payload["shared"] = *shared;
    }
    payload["token"] = tokenValue();
    send(QStringLiteral("presence_scope"), std::move(payload));
}

void WebSocketClient::sendTyping(const QString& to) {
    send(QStringLiteral("typing"),
         Json{{"to", json::toStd(normalizeJid(to))}, {"typing", true}, {"token", tokenValue()}});
}

void WebSocketClient::sendReadReceipt(const QString& to, const QStringList& messageIds) {
    // An empty list would make a receipt that names no message, so no frame is sent.
    if (messageIds.isEmpty()) {
        return;
    }
    Json ids = Json::array();
    for (const QString& id : messageIds) {
        ids.push_back(json::toStd(id));
    }
    send(QStringLiteral("read_receipt"),
         Json{{"to", json::toStd(normalizeJid(to))}, {"messageIds", std::move(ids)}, {"token", tokenValue()}});
}

// Sends only the user name taken from the normalized address, unlike loadHistory(), which sends
// the normalized address itself.
void WebSocketClient::sendConversationRead(const QString& contactJid) {
    send(QStringLiteral("conversation_read"),
         Json{{"token", tokenValue()}, {"contactJid", json::toStd(jidUserName(normalizeJid(contactJid)))}});
}

void WebSocketClient::requestConversationReads() {
    send(QStringLiteral("conversation_reads"), Json{{"token", tokenValue()}});
}

void WebSocketClient::requestConversations() {
    send(QStringLiteral("conversations"), Json{{"token", tokenValue()}});
}

void WebSocketClient::loadHistory(const QString& contactJid) {
    send(QStringLiteral("history"),
         Json{{"contactJid", json::toStd(normalizeJid(contactJid))}, {"limit", 50}, {"token", tokenValue()}});
}

void WebSocketClient::requestMessagesSince(const QString& since) {
    send(QStringLiteral("messages_since"), Json{{"token", tokenValue()}, {"since", json::toStd(since)}});
}

void WebSocketClient::requestDrafts() {
    send(QStringLiteral("drafts"), Json{{"token", tokenValue()}});
}

// The time is converted to UTC text; `peer` and `blob` go out exactly as passed, with no address
// normalization.
void WebSocketClient::putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt) {
    send(QStringLiteral("draft_put"), Json{{"peer", json::toStd(peer)},
                                           {"blob", json::toStd(blob)},
                                           {"updatedAt", json::toStd(json::isoUtc(updatedAt))},
                                           {"token", tokenValue()}});
}

void WebSocketClient::sendKnock(const QString& to) {
    send(QStringLiteral("knock"), Json{{"to", json::toStd(jidUserName(to))}, {"token", tokenValue()}});
}

// Tests the state itself although send() would too, so that a call that cannot go out leaves a
// line in the log instead of vanishing.
void WebSocketClient::sendCallInvite(const CallInviteRequest& request) {
    if (state_ != ConnectionState::authenticated) {
        logLine(QStringLiteral("[WSClient] sendCallInvite FAILED: state=") + toString(state_) +
                QStringLiteral(" (not authenticated)"));
        return;
    }
    Json payload = Json::object();
    payload["to"] = json::toStd(request.to);
    payload["callId"] = json::toStd(request.callId);
    payload["isVideo"] = request.isVideo;
    payload["callType"] = "1to1";
    // A reason made up of blanks only counts as none, and the key is then left out.
    const QString reason = request.reason.trimmed();
    if (!reason.isEmpty()) {
        payload["reason"] = json::toStd(reason);
    }
    payload["token"] = tokenValue();
    send(QStringLiteral("call_invite"), std::move(payload));
}

// `to` is sent as given, without normalizeJid(), as in the other call frames. `sdp` is inserted
// without a text conversion.
void WebSocketClient::sendCallOffer(const CallSdpRequest& request) {
    send(QStringLiteral("call_offer"), Json{{"to", json::toStd(request.to)},
                                            {"callId", json::toStd(request.callId)},
                                            {"sdp", request.sdp},
                                            {"token", tokenValue()}});
}

void WebSocketClient::sendCallAnswer(const CallSdpRequest& request) {
    send(QStringLiteral("call_answer"), Json{{"to", json::toStd(request.to)},
                                             {"callId", json::toStd(request.callId)},
                                             {"sdp", request.sdp},
                                             {"token", tokenValue()}});
}

void WebSocketClient::sendCallIceCandidate(const CallIceCandidateRequest& request) {
    send(QStringLiteral("call_ice_candidate"), Json{{"to", json::toStd(request.to)},
                                                    {"callId", json::toStd(request.callId)},
                                                    {"candidate", request.candidate},
                                                    {"token", tokenValue()}});
}

void WebSocketClient::sendCallTerminate(const CallTerminateRequest& request) {
    send(QStringLiteral("call_terminate"), Json{{"to", json::toStd(request.to)},
                                                {"callId", json::toStd(request.callId)},
                                                {"reason", json::toStd(request.reason)},
                                                {"token", tokenValue()}});
}

}  // namespace brenvoly
