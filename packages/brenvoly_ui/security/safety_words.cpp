/*
 * Turns a pair of certificate fingerprints into four words and reads such a fingerprint out of an
 * SDP text. fromFingerprints normalises both inputs, puts them in a fixed order, hashes the joined
 * text with SHA-256 and uses the first four digest bytes as indexes into the word table. Normal
 * form, order, separator and table all shape the result, so a change to one of them gives the two
 * ends of a call different words unless both carry it. The class keeps no state between calls.
 */
#include "brenvoly_ui/security/safety_words.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <string_view>

namespace brenvoly {

namespace {

// Short German nouns, alphabetical, chosen to sound unlike one another on a call (no two of
// them sound alike; the tests check it).
constexpr std::array<QStringView, SafetyWords::kTableSize> kTable{{
    u"Adler", u"Ahorn", u"Ampel", u"Ananas", u"Anker", u"Apfel", u"Asche", u"Atlas",  // 0
    u"Auster", u"Auto", u"Bagger", u"Balkon", u"Bambus", u"Banane", u"Becher", u"Besen",  // 8
    u"Biber", u"Birne", u"Blume", u"Bogen", u"Bohne", u"Bohrer", u"Brezel", u"Brot",  // 16
    u"Brücke", u"Brunnen", u"Buche", u"Burg", u"Bürste", u"Butter", u"Dach", u"Dackel",  // 24
    u"Dampfer", u"Daumen", u"Decke", u"Delfin", u"Distel", u"Drache", u"Düne", u"Dusche",  // 32
    u"Efeu", u"Eiche", u"Eimer", u"Einhorn", u"Elch", u"Elfe", u"Engel", u"Ente",  // 40
    u"Erbse", u"Esel", u"Essig", u"Eule", u"Fahne", u"Fahrrad", u"Falke", u"Farn",  // 48
    u"Fasan", u"Feder", u"Fenster", u"Fichte", u"Floß", u"Flöte", u"Frosch", u"Fuchs",  // 56
    u"Fuß", u"Gabel", u"Garten", u"Geige", u"Gipfel", u"Gitarre", u"Glocke", u"Gras",  // 64
    u"Gurke", u"Habicht", u"Hammer", u"Harfe", u"Hecke", u"Helm", u"Himmel", u"Hirsch",  // 72
    u"Höhle", u"Honig", u"Hütte", u"Igel", u"Ingwer", u"Insel", u"Jacke", u"Jäger",  // 80
    u"Kakao", u"Kaktus", u"Kamel", u"Kamin", u"Kanu", u"Käse", u"Keks", u"Kelch",  // 88
    u"Keller", u"Kerze", u"Kette", u"Kino", u"Kiste", u"Knopf", u"Kobold", u"Koffer",  // 96
    u"Kohle", u"Kokos", u"Komet", u"Kompass", u"Korb", u"Kran", u"Krater", u"Krone",  // 104
    u"Kröte", u"Krug", u"Kuchen", u"Kugel", u"Kürbis", u"Lachs", u"Lampe", u"Laterne",  // 112
    u"Lauch", u"Leiter", u"Leuchte", u"Lilie", u"Linde", u"Lineal", u"Löffel", u"Löwe",  // 120
    u"Made", u"Magnet", u"Mango", u"Mantel", u"Marmor", u"Meißel", u"Melone", u"Messer",  // 128
    u"Mond", u"Motor", u"Mühle", u"Muschel", u"Mütze", u"Nadel", u"Nashorn", u"Nebel",  // 136
    u"Nelke", u"Nest", u"Obst", u"Ofen", u"Olive", u"Orgel", u"Otter", u"Palme",  // 144
    u"Panda", u"Papier", u"Pauke", u"Pfanne", u"Pfeffer", u"Pfeil", u"Pflaume", u"Pilz",  // 152
    u"Pinguin", u"Pinsel", u"Pirat", u"Planet", u"Pokal", u"Posaune", u"Quark", u"Quelle",  // 160
    u"Rabe", u"Radio", u"Rakete", u"Ratte", u"Regal", u"Regen", u"Reis", u"Riese",  // 168
    u"Ring", u"Ritter", u"Rose", u"Ruder", u"Rüstung", u"Säge", u"Salat", u"Salbei",  // 176
    u"Sattel", u"Schaf", u"Schere", u"Schiff", u"Schild", u"Schnee", u"Schwert", u"Seife",  // 184
    u"Senf", u"Sessel", u"Sichel", u"Sieb", u"Sirup", u"Socke", u"Sofa", u"Sonne",  // 192
    u"Spaten", u"Spiegel", u"Spinat", u"Stern", u"Storch", u"Strand", u"Strauß", u"Stuhl",  // 200
    u"Suppe", u"Tabak", u"Tafel", u"Taube", u"Taxi", u"Teich", u"Teppich", u"Thron",  // 208
    u"Tiger", u"Tomate", u"Topf", u"Torte", u"Traktor", u"Treppe", u"Trommel", u"Tulpe",  // 216
    u"Tunnel", u"Tür", u"Turm", u"Ufer", u"Uhr", u"Vase", u"Vogel", u"Vorhang",  // 224
    u"Vulkan", u"Waage", u"Wagen", u"Wald", u"Walnuss", u"Weizen", u"Wespe", u"Wiesel",  // 232
    u"Wimpel", u"Wolke", u"Würfel", u"Wurst", u"Wüste", u"Zange", u"Zauber", u"Zebra",  // 240
    u"Zelt", u"Ziege", u"Zimt", u"Zirkus", u"Zitrone", u"Zucker", u"Zwerg", u"Zwiebel",  // 248
}};

// `text` split at runs of white space; empty fields are dropped.
QStringList fields(QStringView text) {
    QStringList out;
    qsizetype start = -1;
    // Goes one step past the last character and counts the end as white space, so a field that
    // reaches the end is closed too. In "sha-256 AB:CD" the first field closes at 7 and the
    // second, begun at 8, closes at 13, the text's size.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            out << text.mid(start, i - start).toString();
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

}  // namespace

const std::array<QStringView, SafetyWords::kTableSize>& SafetyWords::table() { return kTable; }

QString SafetyWords::normalisiere(const QString& fingerprint) {
    return fingerprint.trimmed().toUpper().remove(u':');
}

QStringList SafetyWords::fromFingerprints(const QString& first, const QString& second) {
    QString a = normalisiere(first);
    QString b = normalisiere(second);
    // Without this check a missing fingerprint would still hash to four plausible words. It comes
    // after normalising, so a text of colons or blanks alone counts as empty too.
    if (a.isEmpty() || b.isEmpty()) {
        return {};
    }
    // Ascending by UTF-16 code units, so both ends join them alike.
    const auto units = [](const QString& s) { return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())); };
    // If one end passes "B2", "A1" and the other "A1", "B2", both go on with "A1" first.
    if (units(b) < units(a)) {
        std::swap(a, b);
    }
    // The bar keeps different pairs apart: "AB" with "C" and "A" with "BC" would both join to
    // "ABC" without it.
    const QByteArray digest =
        QCryptographicHash::hash((a + u'|' + b).toUtf8(), QCryptographicHash::Sha256);
    QStringList words;
    for (int k = 0; k < kWordCount; ++k) {
        // The cast keeps the index within 0 to 255. Where char is signed, the byte 0xF0 would
        // otherwise index at -16; as unsigned it is 240 and picks "Wimpel".
        words << kTable[static_cast<unsigned char>(digest[k])].toString();
    }
    return words;
}

QString SafetyWords::fingerprintAusSdp(const std::optional<QString>& sdp) {
    return fingerprintAttributAusSdp(sdp).value;
}

SafetyWords::SdpFingerprint SafetyWords::fingerprintAttributAusSdp(const std::optional<QString>& sdp) {
    if (!sdp) {
        return {};
    }
    // The pair \r\n comes first in the pattern, so it counts as one break and not as two.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QString prefix = QStringLiteral("a=fingerprint:");
    // The first usable line in text order wins, whether it stands at session level or under a
    // media section.
    for (const QString& raw : sdp->split(lineBreak)) {
        const QString line = raw.trimmed();
        if (!line.startsWith(prefix)) {
            continue;
        }
        // "sha-256 AB:CD:...": the hash function's name, then the fingerprint. A line that does
        // not hold both is passed over; an empty field is never taken for either.
        const QStringList parts = fields(QStringView(line).mid(prefix.size()));
        // Fields after the second are ignored. The value goes out as written, colons included,
        // since fromFingerprints does the normalising.
        if (parts.size() >= 2) {
            return {parts[0], parts[1]};
        }
    }
    return {};
}

}  // namespace brenvoly
