/*
 * Checks that two fingerprints turn into the same four words whichever side computes them. The
 * path under test starts at a session description, from which fingerprintAusSdp picks the
 * fingerprint field. fromFingerprints then normalises both values, sorts them, joins them with
 * '|', hashes the result with SHA-256 and looks up one table word for each of the first four
 * digest bytes. The table is held to its size, spelling and fixed places, and soundKey, a helper
 * of these tests, finds words that would be confused when read aloud. The tests share no state and
 * can run in any order.
 */
#include "brenvoly_ui/security/safety_words.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace brenvoly {
namespace {

// How a word sounds, coarsely: consonants by the Cologne phonetics classes (b/p, d/t, g/k/ch,
// f/v/w, s/z/ß/sch... each one class; h silent), vowels and diphthongs by their sound (ä = e,
// ie = i, ei = ai, eu = äu, y = ü), repeats folded. Two words with one key sound alike.
QString soundKey(const QString& word) {
    // Lower case first, so that the tables below need one spelling per letter; ß then falls into
    // the s/z class.
    const QString w = word.toLower().replace(u'ß', QStringLiteral("s"));
    // The first match wins, so two-letter spellings must stand before their single letters. With
    // "ä" ahead of "äu", "Häuser" would give e-u instead of eu.
    static const std::vector<std::pair<QString, QString>> vowels = {
        {"äu", "eu"}, {"eu", "eu"}, {"au", "au"}, {"ei", "ai"}, {"ai", "ai"}, {"ey", "ai"}, {"ie", "i"}, {"ä", "e"},
        {"ö", "ö"},   {"ü", "ü"},   {"y", "ü"},   {"a", "a"},   {"e", "e"},   {"i", "i"},   {"o", "o"},  {"u", "u"},
    };
    QStringList tokens;
    // Folds only neighbours: "tt" gives one 2, but the two 2s in "tat" stay, since a vowel stands
    // between them. A silent h pushes nothing, so equal sounds on both sides of it fold as well.
    const auto push = [&](const QString& t) {
        if (tokens.isEmpty() || tokens.last() != t) {
            tokens << t;
        }
    };
    for (qsizetype i = 0; i < w.size();) {
        bool vowel = false;
        for (const auto& [spelling, sound] : vowels) {
            if (QStringView(w).mid(i).startsWith(spelling)) {
                push(sound);
                i += spelling.size();
                vowel = true;
                break;
            }
        }
        // The vowel match has already moved i, perhaps to the end of the word, so the loop
        // condition must run again before w[i] is read.
        if (vowel) {
            continue;
        }
        const QChar c = w[i];
        // At either end of the word the neighbour is a null QChar, which matches none of the
        // letter sets below.
        const QChar next = i + 1 < w.size() ? w[i + 1] : QChar();
        const QChar prev = i > 0 ? w[i - 1] : QChar();
        // Must be taken whole before the single letters: s alone would give 8 and the "ch" after
        // it 4, so "Tisch" would end in 8-4 instead of 8.
        if (QStringView(w).mid(i).startsWith(u"sch")) {
            push("8");
            i += 3;
            continue;
        }
        if (QStringView(w).mid(i).startsWith(u"ch")) {
            push("4");
            i += 2;
            continue;
        }
        QString code;
        switch (c.unicode()) {
            case u'h': break;
            // "ph" counts as f. The h is left for the next round, where it adds nothing.
            case u'b': case u'p': code = next == u'h' && c == u'p' ? "3" : "1"; break;
            // Before c, s or z the stop merges into the hiss: in "Katze" t and z both give 8 and
            // fold, which makes 4-a-8-e. At the end of a word it stays 2, so "Rad" and "Rat" are
            // both 7-a-2.
            case u'd': case u't': code = QStringLiteral("csz").contains(next) && !next.isNull() ? "8" : "2"; break;
            case u'f': case u'v': case u'w': code = "3"; break;
            case u'g': case u'k': case u'q': code = "4"; break;
            case u'l': code = "5"; break;
            case u'm': case u'n': code = "6"; break;
            case u'r': code = "7"; break;
            case u's': case u'z': code = "8"; break;
            // "ch" never gets here. In "ck" both letters give 4 and fold into one; after s or z,
            // or before a letter such as e or i, c is a hiss.
            case u'c': code = QStringLiteral("ahkoqux").contains(next) && !next.isNull() && !QStringLiteral("sz").contains(prev) ? "4" : "8"; break;
            // After c, k or q the 4 is already in the key, so x adds just the 8.
            case u'x': code = QStringLiteral("ckq").contains(prev) && !prev.isNull() ? "8" : "48"; break;
            // A letter without a class, such as j, stands for itself and so still tells words
            // apart.
            default: code = QString(c); break;
        }
        if (!code.isEmpty()) {
            push(code);
        }
        ++i;
    }
    return tokens.join(u'-');
}

TEST(SafetyWordsTable, TwoHundredFiftySixDistinctShortNounsThatSoundUnlike) {
    const auto& table = SafetyWords::table();
    // A digest byte runs from 0 to 255, so with exactly 256 entries each byte value has a word and
    // no index falls outside the table.
    static_assert(SafetyWords::kTableSize == 256);
    // A capital and two to six small letters: three to seven letters in all, with no blanks,
    // hyphens or accents beyond the German ones.
    const QRegularExpression form(QStringLiteral("^[A-ZÄÖÜ][a-zäöüß]{2,6}$"));
    QSet<QString> words;
    QHash<QString, QString> sounds;
    int withUmlautOrSharpS = 0;
    for (int i = 0; i < SafetyWords::kTableSize; ++i) {
        const QString word = table[static_cast<size_t>(i)].toString();
        EXPECT_TRUE(form.match(word).hasMatch()) << i << " " << word.toStdString();
        EXPECT_FALSE(words.contains(word.toLower())) << "twice: " << word.toStdString();
        words.insert(word.toLower());
        const QString key = soundKey(word);
        // sounds maps each key to the word that took it first, so a failure names both words of
        // the clash.
        EXPECT_FALSE(sounds.contains(key)) << word.toStdString() << " sounds like " << sounds.value(key).toStdString();
        sounds.insert(key, word);
        // Looks for small letters only; a capital umlaut at the start of a word does not count.
        if (word.contains(QRegularExpression(QStringLiteral("[äöüß]")))) {
            ++withUmlautOrSharpS;
        }
    }
    // Some such words must be there, but fewer than an eighth of the table: 1 to 31 of 256.
    EXPECT_GT(withUmlautOrSharpS, 0);
    EXPECT_LT(withUmlautOrSharpS, 32);
    // The key does tell sound-alikes apart from different words.
    EXPECT_EQ(soundKey("Rad"), soundKey("Rat"));
    // Both come out as 8-ai-2-e, since "ei" and "ai" share one sound.
    EXPECT_EQ(soundKey("Seite"), soundKey("Saite"));
    EXPECT_EQ(soundKey("Lid"), soundKey("Lied"));
    EXPECT_EQ(soundKey("Kabel"), soundKey("Gabel"));
    EXPECT_EQ(soundKey("Wal"), soundKey("Wahl"));
    // The counterpart to the pairs above: a key that folded too much would pass them all. "Haus"
    // gives au-8, "Hose" o-8-e.
    EXPECT_NE(soundKey("Haus"), soundKey("Hose"));
    // Fixed words at fixed places: the table's order is part of what both ends must share.
    EXPECT_EQ(table[0].toString(), "Adler");
    EXPECT_EQ(table[11].toString(), "Balkon");
    EXPECT_EQ(table[128].toString(), "Made");
    EXPECT_EQ(table[255].toString(), "Zwiebel");
}

// Known answers, worked out apart from this code with sha256sum:
//   printf '%s' '4AADB9B1...78B0|D10C7E22...D8E5' | sha256sum  -> 0b 3a 64 46 ...
//   printf '%s' '00|FF' | sha256sum                           -> 69 6f ed ca ...
TEST(SafetyWords, KnownAnswers) {
    // One value in small letters and one in capitals, both with colons, while the hashed text has
    // capitals and no colons. The digest matches only if normalising comes before hashing.
    const QString a = "4a:ad:b9:b1:3f:82:18:3b:54:02:12:df:3e:5d:49:6b:19:e5:7c:ab:3e:4b:65:c6:3d:9d:e3:4b:91:e1:78:b0";
    const QString b = "D1:0C:7E:22:85:F3:6A:90:1B:4E:C8:37:AF:62:05:99:E0:3D:71:B6:28:5C:F4:8A:13:67:CE:02:9B:44:D8:E5";
    const QStringList ab = {"Balkon", "Fenster", "Kiste", "Glocke"};  // table[0x0b], [0x3a], [0x64], [0x46]
    EXPECT_EQ(SafetyWords::fromFingerprints(a, b), ab);
    // Swapped arguments hash the same text, because the value starting with 4 sorts before the one
    // starting with D either way.
    EXPECT_EQ(SafetyWords::fromFingerprints(b, a), ab);
    const QStringList cd = {"Kokos", "Krone", "Weizen", "Spinat"};  // table[0x69], [0x6f], [0xed], [0xca]
    // Passed in descending order on purpose: the known digest is that of "00|FF", not of "FF|00".
    EXPECT_EQ(SafetyWords::fromFingerprints("FF", "00"), cd);
    EXPECT_EQ(SafetyWords::fromFingerprints(" 0:0 ", "f:f"), cd);
    // sha256("00:56" normalised | "ABCD") starts 30 30: the first word twice.
    EXPECT_EQ(SafetyWords::fromFingerprints("00:56", "ab:cd"), QStringList({"Erbse", "Erbse", "Zucker", "Gurke"}));
}

TEST(SafetyWords, OrderCaseColonsAndBlanksDoNotMatter) {
    const QString lower = "ab:cd:ef:01";
    const struct {
        QString other;
    } equalForms[] = {{"ABCDEF01"}, {"  AB:CD:EF:01\t"}, {"abcdef01"}, {"A:B:C:D:E:F:0:1"}};
    const QStringList reference = SafetyWords::fromFingerprints(lower, "99:88");
    // Checked before the comparisons, since two empty lists would be equal too.
    ASSERT_EQ(reference.size(), SafetyWords::kWordCount);
    for (const auto& f : equalForms) {
        EXPECT_EQ(SafetyWords::normalisiere(f.other), "ABCDEF01");
        EXPECT_EQ(SafetyWords::fromFingerprints(f.other, "99:88"), reference) << f.other.toStdString();
        EXPECT_EQ(SafetyWords::fromFingerprints("99:88", f.other), reference) << f.other.toStdString();
    }
    // One changed digit must change the words; otherwise a result that ignored its input would
    // pass the loop above.
    EXPECT_NE(SafetyWords::fromFingerprints("ab:cd:ef:02", "99:88"), reference);
}

// Ordered by UTF-16 code units: a character beyond the basic plane (a surrogate pair, D83D...)
// sorts before U+FF01, though its code point is larger.
TEST(SafetyWords, OrderIsByCodeUnits) {
    const QString emoji = QStringLiteral("\U0001F600");
    const QString fullwidth = QStringLiteral("\uFF01");
    // Holds for any consistent order; the comparison with the hand-built list at the end settles
    // which order it is.
    EXPECT_EQ(SafetyWords::fromFingerprints(emoji, fullwidth), SafetyWords::fromFingerprints(fullwidth, emoji));
    // The emoji goes first because D83D is less than FF01. Sorting by code points or by UTF-8
    // bytes (F0 against EF) would put it second and give another digest.
    const QByteArray joined = (emoji + u'|' + fullwidth).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(joined, QCryptographicHash::Sha256);
    QStringList expected;
    for (int k = 0; k < 4; ++k) {
        // char may be signed, so without the cast a digest byte of 0x80 or more could become a
        // negative index.
        expected << SafetyWords::table()[static_cast<unsigned char>(digest[k])].toString();
    }
    EXPECT_EQ(SafetyWords::fromFingerprints(fullwidth, emoji), expected);
}

// Colons and white space alone normalise to nothing. One such side is enough for an empty list, so
// a missing fingerprint can't pass as four ordinary words.
TEST(SafetyWords, EmptyFingerprintGivesNoWords) {
    const QString some = "AB:CD";
    for (const QString& empty : {QString(), QString(""), QString("   "), QString(":::"), QString("  :: \t")}) {
        EXPECT_TRUE(SafetyWords::normalisiere(empty).isEmpty()) << empty.toStdString();
        EXPECT_TRUE(SafetyWords::fromFingerprints(empty, some).isEmpty()) << empty.toStdString();
        EXPECT_TRUE(SafetyWords::fromFingerprints(some, empty).isEmpty()) << empty.toStdString();
    }
}

TEST(SafetyWords, FingerprintFromSdpTable) {
    const QString fp = "AB:CD:EF:01";
    struct Case {
        const char* name;
        // nullopt is a description that does not exist, as opposed to an empty one; both must give
        // the empty text.
        std::optional<QString> sdp;
        QString expected;
    };
    // Together the rows fix the rule: lines end at CR, LF or both, blanks around a line are
    // dropped, and the line must then start with the attribute in exactly this case. The value is
    // the second field after the colon, and anything behind it is ignored. A line lacking a field
    // is skipped and the search goes on.
    const std::vector<Case> cases = {
        {"none", std::nullopt, ""},
        {"empty", QString(""), ""},
        {"no fingerprint line", QString("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\n"), ""},
        {"plain", "v=0\r\na=fingerprint:sha-256 " + fp + "\r\na=setup:actpass\r\n", fp},
        {"line feeds only", "v=0\na=fingerprint:sha-256 " + fp + "\n", fp},
        {"carriage returns only", "v=0\ra=group:BUNDLE 0\ra=fingerprint:sha-256 " + fp + "\ra=setup:active", fp},
        {"leading blanks on the line", "v=0\r\n   \ta=fingerprint:sha-256 " + fp + "  \r\n", fp},
        {"first usable line wins", "a=fingerprint:sha-256 " + fp + "\r\na=fingerprint:sha-1 11:22\r\n", fp},
        {"hash name only, then a complete line", "a=fingerprint:sha-256\r\na=fingerprint:sha-256 " + fp + "\r\n", fp},
        {"empty value, then a complete line", "a=fingerprint:\r\na=fingerprint:sha-256 " + fp + "\r\n", fp},
        {"only an empty value", QString("a=fingerprint:\r\n"), ""},
        {"only blanks after the colon", QString("a=fingerprint:   \t \r\n"), ""},
        {"only the hash name", QString("a=fingerprint:sha-256   \r\n"), ""},
        // A blank after the colon is no field of its own: the hash name is never taken for the value.
        {"blank after the colon", "a=fingerprint: sha-256 " + fp + "\r\n", fp},
        {"blank after the colon, hash name only", QString("a=fingerprint: sha-256\r\n"), ""},
        {"tabs and runs of blanks between", "a=fingerprint:sha-256\t \t" + fp + "   extra\r\n", fp},
        {"case of the attribute matters", "A=FINGERPRINT:sha-256 " + fp + "\r\n", ""},
        {"attribute inside a line", "x a=fingerprint:sha-256 " + fp + "\r\n", ""},
        {"empty lines around", "\r\n\r\n\na=fingerprint:sha-256 " + fp + "\n\n", fp},
    };
    for (const auto& c : cases) {
        // The value comes back as written, colons included; normalising is left to
        // fromFingerprints.
        EXPECT_EQ(SafetyWords::fingerprintAusSdp(c.sdp), c.expected) << c.name;
        // The same line gives the hash function's name beside the fingerprint.
        const SafetyWords::SdpFingerprint attribute = SafetyWords::fingerprintAttributAusSdp(c.sdp);
        EXPECT_EQ(attribute.value, c.expected) << c.name;
        // Without a value the name must be empty too, even where the line does hold "sha-256": the
        // pair is complete or blank.
        EXPECT_EQ(attribute.hashFunction, c.expected.isEmpty() ? QString() : QStringLiteral("sha-256")) << c.name;
    }
    // The hash function's name is the one of the line the fingerprint comes from.
    EXPECT_EQ(SafetyWords::fingerprintAttributAusSdp(QString("a=fingerprint:SHA-512\r\na=fingerprint:sha-384 " + fp +
                                                             "\r\na=fingerprint:sha-256 11:22\r\n")),
              (SafetyWords::SdpFingerprint{"sha-384", fp}));
}

// Descriptions from a peer are outside input: any text gives a field of a fingerprint line or
// the empty text, never white space, never a crash.
TEST(SafetyWords, AnyDescriptionGivesAFieldOrNothing) {
    // Whole tokens rather than random characters, so that fingerprint lines, complete and broken,
    // come up often. U+00A0 and U+2028 are white space to QChar::isSpace but not ASCII blanks,
    // which a split at blanks and tabs alone would let through.
    const QStringList pieces = {"a=fingerprint:", "sha-256", "AB:CD", " ", "\t", "\r", "\n", "\r\n", ":", "x",
                                "\u00A0", "\u2028", "ä", "\U0001F600", "a=", "fingerprint"};
    // The fixed seed gives the same 5000 texts on each run, so a failure can be repeated.
    std::mt19937 random(20261216);
    for (int i = 0; i < 5000; ++i) {
        QString sdp;
        const int n = static_cast<int>(random() % 12);
        for (int k = 0; k < n; ++k) {
            sdp += pieces[static_cast<int>(random() % pieces.size())];
        }
        const QString fp = SafetyWords::fingerprintAusSdp(sdp);
        // No fingerprint is a valid outcome for any text; the checks below bind only what is
        // returned.
        if (fp.isEmpty()) {
            continue;
        }
        EXPECT_TRUE(sdp.contains(QStringLiteral("a=fingerprint:"))) << sdp.toStdString();
        // The value must be an unbroken piece of the input, neither altered nor put together from
        // several fields.
        EXPECT_TRUE(sdp.contains(fp)) << sdp.toStdString();
        for (const QChar c : fp) {
            EXPECT_FALSE(c.isSpace()) << sdp.toStdString();
        }
    }
}

TEST(SafetyWords, WordsFromTwoDescriptions) {
    // The same two fingerprints as in KnownAnswers, here inside descriptions with different line
    // ends, so the words must be the same as there.
    const QString local = "v=0\r\na=fingerprint:sha-256 4a:ad:b9:b1:3f:82:18:3b:54:02:12:df:3e:5d:49:6b:19:e5:7c:ab:3e:4b:65:c6:3d:9d:e3:4b:91:e1:78:b0\r\n";
    const QString remote = "v=0\ra=fingerprint:sha-256 D1:0C:7E:22:85:F3:6A:90:1B:4E:C8:37:AF:62:05:99:E0:3D:71:B6:28:5C:F4:8A:13:67:CE:02:9B:44:D8:E5\r";
    const QStringList mine = SafetyWords::fromFingerprints(SafetyWords::fingerprintAusSdp(local), SafetyWords::fingerprintAusSdp(remote));
    // The other end's view: its own description is the local one, so the arguments arrive swapped.
    const QStringList theirs = SafetyWords::fromFingerprints(SafetyWords::fingerprintAusSdp(remote), SafetyWords::fingerprintAusSdp(local));
    EXPECT_EQ(mine, QStringList({"Balkon", "Fenster", "Kiste", "Glocke"}));
    EXPECT_EQ(mine, theirs);
}

}  // namespace
}  // namespace brenvoly
