// Writes the seed corpus of fuzz_incoming_frame into <dir>/fuzz_incoming_frame/: frames of a
// short conversation from Alice to the fuzz target's Bob whose sealed messages open (Alice
// seals them for Bob's fixed keys), and one frame of each other kind the engine takes in.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iostream>

#include "frame_fuzz_engine.h"
#include "shared/encryption/pre_key_service_base.h"
#include "shared/models/jid.h"
#include "shared/models/message.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "support/captured_pre_keys.h"

using namespace brenvoly;

namespace {

// Wraps a payload in the outer frame. The id and timestamp here are the same for every frame; the
// ids that messages refer to, such as "m1", sit inside the payload.
Json frame(const char* type, Json payload) {
    Json f = Json::object();
    f["type"] = type;
    f["payload"] = std::move(payload);
    f["id"] = "f0c4a3c2-7d0e-4b4e-9f39-3c1e5b7a9d10";
    f["timestamp"] = "2026-12-16T08:45:30.123Z";
    return f;
}

// Truncating lets a second run replace the seeds of the first. A file that cannot be opened ends
// the program with status 1, leaving the seeds written before it in place.
void write(const QString& dir, const QString& name, const Json& value) {
    QDir().mkpath(dir);
    QFile file(QDir(dir).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::cerr << "cannot write " << name.toStdString() << "\n";
        std::exit(1);
    }
    file.write(QByteArray::fromStdString(value.dump()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: frame_seed_writer <corpus dir>\n";
        return 2;
    }
    // The application object has to exist before the first QCoro::waitFor, which runs an event
    // loop until the task is done.
    QCoreApplication app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("fuzz_incoming_frame"));
    // Declared before Bob and Alice so that it is destroyed after them: their files lie in this
    // directory, which is removed when tmp goes out of scope.
    QTemporaryDir tmp;

    // Bob exactly as the target builds him; Alice agrees on a session with his published keys.
    fuzzing::FrameFuzzEngine bob(tmp.filePath(QStringLiteral("b")));
    FixedAppDirectories aliceDirs(tmp.filePath(QStringLiteral("alice")));
    MemoryKeychain aliceKeychain;
    EncryptionService alice(aliceDirs, aliceKeychain);
    // Alice's keys are made outside the scope of the fixed random source, which covers only the
    // making of Bob's key template.
    QCoro::waitFor(alice.initialize(QStringLiteral("alice")));
    testing::CapturedPreKeys captured;
    // Runs the usual upload with `captured` as its receiver, so Bob's public bundle can be read
    // back here without a server. It must come before the parse below, and Alice can seal nothing
    // for Bob until she has processed the parsed bundle.
    PreKeyServiceBase(captured).uploadPreKeys(*bob.keys);
    const auto bundle = signal_protocol::PreKeyBundleParser::parse(captured.bundle);
    QCoro::waitFor(alice.processPreKeyBundle(QStringLiteral("bob"), *bundle));
    // Each call moves Alice's sending session one message on, so the order of the calls is the
    // order of the messages in the session. The result is base64 because the sealed bytes travel
    // inside JSON text.
    const auto seal = [&](const QString& text) {
        return json::toStd(json::base64(QCoro::waitFor(alice.encryptMessage(QStringLiteral("bob"), text.toUtf8()))));
    };
    const std::string aliceJid = json::toStd(normalizeJid(QStringLiteral("alice")));
    const std::string bobJid = json::toStd(normalizeJid(QStringLiteral("bob")));
    const auto live = [&](const char* id, const QString& text) {
        return frame("encrypted_message", Json{{"from", aliceJid}, {"message", seal(text)}, {"id", id},
                                               {"timestamp", "2026-12-16T08:45:31.000Z"}});
    };

    // Sealed once and used in two files. That works because the fuzz target gives each input a new
    // engine, so Bob has not yet seen this message in either of them.
    const Json first = live("m1", QStringLiteral("hallo"));
    write(out, QStringLiteral("pre_key_message.json"), first);

    // The fuzz target hands over the elements of an array one by one to the same engine, so later
    // frames here can build on the session and messages of earlier ones.
    Json conversation = Json::array();
    conversation.push_back(first);
    // Covers text beyond ASCII: in UTF-8 each umlaut takes two bytes and the emoji four, while in
    // the QString the emoji is a surrogate pair.
    conversation.push_back(live("m2", QStringLiteral("wie geht's? \u00e4\u00f6\u00fc \U0001F600")));
    // A reaction, like the reply and vapor bodies after it, is encoded into the text before
    // sealing, so the outer type stays "encrypted_message" and the kind shows only once the
    // message is opened. Reaction and reply both name m1, which comes earlier in the array.
    conversation.push_back(live("m3", Message::encodeReactionBody(QStringLiteral("\U0001F525"), QStringLiteral("m1"))));
    conversation.push_back(live("m4", Message::encodeReplyBody(QStringLiteral("ja"), QStringLiteral("hallo"),
                                                               QStringLiteral("m1"), QStringLiteral("alice"))));
    conversation.push_back(live("m5", Message::encodeVaporBody(QStringLiteral("weg"), -1, QString())));
    Json since = Json::array();
    // The body is itself JSON dumped to a string, with the sealed text under "message", so a
    // reader has to parse twice before it can open it.
    since.push_back(Json{{"from", aliceJid}, {"to", bobJid}, {"body", json::dump(Json{{"message", seal(QStringLiteral("nachgeholt"))}})},
                         {"id", "s1"}, {"timestamp", "2026-12-16T08:46:00.000Z"}});
    // The same kind of entry under the other set of field names, with bare user names instead of
    // JIDs, so both spellings are in the corpus.
    since.push_back(Json{{"sender_username", "alice"}, {"recipient_username", "bob"},
                         {"content", json::dump(Json{{"message", seal(QStringLiteral("auch"))}})},
                         {"serverId", "s2"}, {"created_at", "2026-12-16T08:46:01.000Z"}});
    conversation.push_back(frame("messages_since", Json{{"messages", since}, {"since", "1970-01-01T00:00:00.000Z"}}));
    conversation.push_back(frame("typing", Json{{"from", aliceJid}, {"typing", true}}));
    conversation.push_back(frame("read_receipt", Json{{"from", aliceJid}, {"messageIds", Json::array({"m1", "m2"})}}));
    // Names m2, so it has to follow that message; placed earlier, it would recall something the
    // engine had not yet been handed.
    conversation.push_back(frame("message_recalled", Json{{"from", aliceJid}, {"messageId", "m2"}}));
    conversation.push_back(frame("knock", Json{{"from", aliceJid}}));
    conversation.push_back(frame("presence", Json{{"from", aliceJid}, {"status", "online"}}));
    conversation.push_back(frame("message_ack", Json{{"clientId", "c1"}, {"id", "s9"}, {"status", "delivered"}}));
    write(out, QStringLiteral("conversation.json"), conversation);

    // From here on each file holds a single object, which the fuzz target delivers as one frame to
    // an engine without earlier messages.
    write(out, QStringLiteral("conversations.json"),
          frame("conversations", Json{{"conversations", Json::array({Json{{"jid", aliceJid}, {"lastActivity", "2026-12-16T08:45:30.000Z"},
                                                                          {"unreadCount", 2}}})}}));
    // The unread counts are keyed by the bare name "alice", whereas the conversations frame above
    // uses her JID.
    write(out, QStringLiteral("conversation_reads.json"), frame("conversation_reads", Json{{"unread", Json{{"alice", 3}}}}));
    write(out, QStringLiteral("history.json"),
          frame("history", Json{{"contactJid", aliceJid},
                                {"messages", Json::array({Json{{"from", aliceJid}, {"to", bobJid}, {"body", "klar"},
                                                               {"id", "h1"}, {"timestamp", "2026-12-16T08:40:00.000Z"}}})}}));
    // Unlike the "encrypted_message" frames, this one carries its text unsealed under "body", so
    // it needs no session with Alice.
    write(out, QStringLiteral("plain_message.json"),
          frame("message", Json{{"from", aliceJid}, {"body", "offen"}, {"id", "p1"}, {"timestamp", "2026-12-16T08:47:00.000Z"}}));
    write(out, QStringLiteral("drafts.json"),
          frame("drafts", Json{{"drafts", Json::array({Json{{"peer", "alice"}, {"blob", "AAAA.AAAA"}, {"updatedAt", "2026-12-16T08:47:00.000Z"}}})}}));
    write(out, QStringLiteral("call_invite.json"),
          frame("call_invite", Json{{"from", aliceJid}, {"callId", "c1"}, {"isVideo", false}}));
    std::cout << "seeds written to " << out.toStdString() << "\n";
    return 0;
}
