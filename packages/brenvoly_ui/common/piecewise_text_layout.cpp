#include "brenvoly_ui/common/piecewise_text_layout.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "brenvoly_ui/common/text_elide.h"

namespace brenvoly::ui {

namespace {

// The explicit direction controls.
constexpr char16_t kLeftToRightEmbedding = 0x202A;
constexpr char16_t kPopDirectionalFormatting = 0x202C;
constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
// The deepest embedding level the bidi algorithm opens; controls beyond it only count.
constexpr int kMaxDepth = 125;
// The most units Qt lays out as one item (a run it shapes in one go).
constexpr qsizetype kMaxItemUnits = 4096;

// The paragraph direction a layout of all of `text` takes: the one its text option sets (the
// application's), or where that is left to the text, the direction of its first strong character.
Qt::LayoutDirection paragraphDirection(const QString& text) {
    const Qt::LayoutDirection set = lineBreakingOption().textDirection();
    if (set != Qt::LayoutDirectionAuto) return set;
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

}  // namespace

// The explicit direction spans (embeddings, overrides, isolates) of a text of one paragraph, as
// the rules of the Unicode bidi algorithm open and close them (X1-X10) in a layout of the whole
// text, and what precedes a place within its run of one level: what a part of the text needs
// around it to read as it does within the whole.
class PiecewiseTextLayout::OpenSpans {
public:
    OpenSpans(const QString& text, bool rightToLeft) : text_(text), paragraphLevel_(rightToLeft ? 1 : 0) {
        findIsolates();
        restart(kept_);
        if (!isolates_.empty()) {
            // What follows each closed isolate: one walk over the whole text.
            Walk walk = kept_;
            advance(walk, text_.size(), &isolates_);
            endParagraph(walk, &isolates_);
        }
    }

    // What opens the spans open at `at` again at the start of the text from there to `until`,
    // laid out in the same paragraph direction, each run of one level in it begun by a letter of
    // the direction that last held there (and a digit if digits followed): the controls, the ones
    // beyond the deepest level included as far as closing controls up to `until` count them off.
    // Called with places that never go back.
    QString opening(qsizetype at, qsizetype until) {
        if (leftToRightOnly()) return {};
        advance(kept_, at);
        if (kept_.spans.size() == 1 && kept_.overflowEmbeddings == 0 && kept_.overflowIsolates.empty() &&
            kept_.run.strong == directionOf(paragraphLevel_) && kept_.run.digits == QChar::DirON) {
            return {};  // as at the paragraph's start
        }
        QString opening;
        for (size_t i = 1; i < kept_.spans.size(); ++i) {
            const Span& span = kept_.spans[i];
            if (span.opened >= 0) opening += span.around.letters();
            opening += QChar(span.control);
        }
        // Once the deepest level is reached, a left-to-right control overflows whatever its kind.
        // What overflows only counts off the closing controls to come: as many as follow up to
        // `until` (and one, so that the count stays open) do the same.
        qsizetype embeddingsClosed = 0;
        qsizetype isolatesClosed = 0;
        for (qsizetype i = at; i < until; ++i) {
            const char16_t c = text_.at(i).unicode();
            embeddingsClosed += c == kPopDirectionalFormatting;
            isolatesClosed += c == kPopDirectionalIsolate;
        }
        opening += QString(std::min<qsizetype>(kept_.overflowEmbeddings, embeddingsClosed + 1), QChar(kLeftToRightEmbedding));
        opening += QString(std::min<qsizetype>(qsizetype(kept_.overflowIsolates.size()), isolatesClosed + 1), QChar(kLeftToRightIsolate));
        return opening + kept_.run.letters();
    }

    // What closes, after `at`, the isolates open there that the whole text closes later, each
    // followed by a letter or digit of the kind that follows it in the whole text: how the text
    // before an isolate reads depends on whether it is closed, and on what comes after it.
    // Nothing where isolates beyond the deepest level are open there.
    QString closing(qsizetype at) const {
        if (isolates_.empty()) return {};
        Walk walk = kept_;
        advance(walk, at);
        if (!walk.overflowIsolates.empty()) return {};
        QString controls;
        const auto close = [&](qsizetype opened) {
            const Isolate& isolate = *isolateAt(opened);
            if (!isolate.closed) return false;  // nor is any isolate around it
            controls += QChar(kPopDirectionalIsolate);
            controls += Run{isolate.after}.letters();
            return true;
        };
        for (auto s = walk.spans.rbegin(); s != walk.spans.rend(); ++s) {
            if (s->opened >= 0 && !close(s->opened)) return controls;
        }
        return controls;
    }

    // Whether the text holds an isolate control.
    bool holdsIsolates() const { return !isolates_.empty() || isolatesClosed_ > 0; }

    // Whether every character of the text reads left to right in a left-to-right paragraph, as
    // it does wherever a piece of it begins and ends.
    bool leftToRightOnly() const { return paragraphLevel_ == 0 && leftToRightOnly_ && !holdsIsolates(); }

    // The text from `from` to `to`, each first strong isolate in it written as the isolate it
    // opens in the whole text: laid out alone, a part may lack the characters that decide it.
    QString text(qsizetype from, qsizetype to) const {
        QString part = text_.mid(from, to - from);
        for (auto i = isolateAt(from); i != isolates_.end() && i->at < to; ++i) {
            if (part.at(i->at - from).unicode() == kFirstStrongIsolate) {
                part[i->at - from] = QChar(i->rightToLeft ? kRightToLeftIsolate : kLeftToRightIsolate);
            }
        }
        return part;
    }

    // The level of every unit of the text once the bidi algorithm has resolved it (X1-X10,
    // W1-W7, N0-N2, I1-I2). What X9 removes takes the level before it, a tab and a paragraph's
    // end the paragraph's.
    std::vector<uchar> resolvedLevels() const {
        const qsizetype size = text_.size();
        std::vector<uchar> levels(static_cast<size_t>(size), static_cast<uchar>(paragraphLevel_));
        std::vector<QChar::Direction> kinds(static_cast<size_t>(size), QChar::DirBN);
        Walk walk;
        restart(walk);
        for (qsizetype i = 0; i < size; ++i) {
            const QChar::Direction direction = directionAt(i);
            const Span before = walk.spans.back();
            advance(walk, i + 1);
            const Span& after = walk.spans.back();
            QChar::Direction kind = direction;
            int level = before.level;
            switch (direction) {
            case QChar::DirLRE:
            case QChar::DirRLE:
            case QChar::DirLRO:
            case QChar::DirRLO:
            case QChar::DirPDF:
            case QChar::DirBN:
                kind = QChar::DirBN;  // removed
                break;
            case QChar::DirPDI:
                level = after.level;
                if (after.override != QChar::DirON) kind = after.override;
                break;
            case QChar::DirB:
                level = paragraphLevel_;
                break;
            default:
                if (before.override != QChar::DirON) kind = before.override;
                break;
            }
            if (text_.at(i).isLowSurrogate() && i > 0 && text_.at(i - 1).isHighSurrogate()) {
                kind = kinds[size_t(i - 1)];  // the pair is one character
                level = levels[size_t(i - 1)];
            }
            kinds[size_t(i)] = kind;
            levels[size_t(i)] = uchar(level);
        }

        // The characters that stay (X9), in runs of one level, joined across the isolates
        // that close into isolating run sequences (X10).
        std::vector<qsizetype> kept;
        for (qsizetype i = 0; i < size; ++i) {
            const bool pairTail = text_.at(i).isLowSurrogate() && i > 0 && text_.at(i - 1).isHighSurrogate();
            if (kinds[size_t(i)] != QChar::DirBN && !pairTail) kept.push_back(i);
        }
        std::vector<size_t> runStart;  // index into kept where each level run begins
        for (size_t k = 0; k < kept.size(); ++k) {
            if (k == 0 || levels[size_t(kept[k])] != levels[size_t(kept[k - 1])]) runStart.push_back(k);
        }
        std::vector<int> runOf(static_cast<size_t>(size), -1);
        for (size_t r = 0; r < runStart.size(); ++r) {
            const size_t end = r + 1 < runStart.size() ? runStart[r + 1] : kept.size();
            for (size_t k = runStart[r]; k < end; ++k) runOf[size_t(kept[k])] = int(r);
        }
        const auto isInitiator = [&](qsizetype at) {
            const QChar::Direction d = directionAt(at);
            return d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI;
        };
        std::vector<bool> continues(runStart.size(), false);  // begins with the closing of an isolate before it
        std::vector<int> nextRun(runStart.size(), -1);
        for (size_t r = 0; r < runStart.size(); ++r) {
            const size_t end = r + 1 < runStart.size() ? runStart[r + 1] : kept.size();
            const qsizetype last = kept[end - 1];
            if (!isInitiator(last)) continue;
            const Isolate& isolate = *isolateAt(last);
            if (!isolate.closed) continue;
            const int to = runOf[size_t(isolate.closedAt)];
            if (to >= 0 && kept[runStart[size_t(to)]] == isolate.closedAt) {
                nextRun[r] = to;
                continues[size_t(to)] = true;
            }
        }
        const auto keptIndex = [&](qsizetype at) { return size_t(std::lower_bound(kept.begin(), kept.end(), at) - kept.begin()); };
        std::vector<qsizetype> sequence;
        std::vector<QChar::Direction> types;
        std::vector<char16_t> characters;
        for (size_t r = 0; r < runStart.size(); ++r) {
            if (continues[r]) continue;
            sequence.clear();
            for (int run = int(r); run >= 0; run = nextRun[size_t(run)]) {
                const size_t end = size_t(run) + 1 < runStart.size() ? runStart[size_t(run) + 1] : kept.size();
                for (size_t k = runStart[size_t(run)]; k < end; ++k) sequence.push_back(kept[k]);
            }
            const int level = levels[size_t(sequence.front())];
            const size_t firstKept = keptIndex(sequence.front());
            const int before = firstKept > 0 ? levels[size_t(kept[firstKept - 1])] : paragraphLevel_;
            const size_t lastKept = keptIndex(sequence.back());
            const bool openToTheEnd = isInitiator(sequence.back()) && !isolateAt(sequence.back())->closed;
            const int after = lastKept + 1 < kept.size() && !openToTheEnd ? levels[size_t(kept[lastKept + 1])] : paragraphLevel_;
            const QChar::Direction sos = directionOf(std::max(level, before));
            const QChar::Direction eos = directionOf(std::max(level, after));
            types.clear();
            characters.clear();
            for (qsizetype at : sequence) {
                types.push_back(kinds[size_t(at)]);
                characters.push_back(text_.at(at).unicode());
            }
            resolveImplicit(types, characters, sos, eos, directionOf(level));
            for (size_t k = 0; k < sequence.size(); ++k) {
                const QChar::Direction t = types[k];
                int resolved = level;
                if (level % 2 == 0) {
                    if (t == QChar::DirR) resolved += 1;
                    if (t == QChar::DirAN || t == QChar::DirEN) resolved += 2;
                } else if (t == QChar::DirL || t == QChar::DirEN || t == QChar::DirAN) {
                    resolved += 1;
                }
                levels[size_t(sequence[k])] = uchar(resolved);
            }
        }
        // What was removed, and the second half of a pair, take the level before them; a tab and
        // a paragraph's end the paragraph's.
        for (qsizetype i = 0; i < size; ++i) {
            const QChar::Direction direction = directionAt(i);
            if (direction == QChar::DirS || direction == QChar::DirB) {
                levels[size_t(i)] = uchar(paragraphLevel_);
            } else if (runOf[size_t(i)] < 0) {
                levels[size_t(i)] = i > 0 ? levels[size_t(i - 1)] : uchar(paragraphLevel_);
            }
        }
        return levels;
    }

    // The items of a layout of the whole text (runs of one level and script, apart from line
    // feeds, tabs and objects, of at most kMaxItemUnits units) that hold an isolate control.
    // Qt lays every line that reaches into such an item out as tall as the font that draws the
    // control, where it is another than the text's.
    std::vector<std::pair<qsizetype, qsizetype>> itemsWithIsolates() const {
        std::vector<std::pair<qsizetype, qsizetype>> items;
        if (!holdsIsolates()) return items;
        const std::vector<uchar> levels = resolvedLevels();
        const qsizetype size = text_.size();
        // A run of one script goes on through characters of any script (common ones, marks);
        // those before the first of a script belong to it.
        std::vector<int> scripts(static_cast<size_t>(size), 0);
        QChar::Script script = QChar::Script_Common;
        int run = 0;
        for (qsizetype i = 0; i < size; ++i) {
            char32_t c = text_.at(i).unicode();
            if (QChar::isLowSurrogate(c) && i > 0 && text_.at(i - 1).isHighSurrogate()) {
                scripts[size_t(i)] = run;
                continue;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < size && text_.at(i + 1).isLowSurrogate()) c = QChar::surrogateToUcs4(text_.at(i), text_.at(i + 1));
            const QChar::Script own = QChar::script(c);
            const QChar::Category category = QChar::category(c);
            const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
            if (own > QChar::Script_Common && !mark && own != script) {
                if (script > QChar::Script_Common) ++run;
                script = own;
            }
            scripts[size_t(i)] = run;
        }
        const auto kind = [&](qsizetype at) {
            const char16_t c = text_.at(at).unicode();
            if (c == QChar::LineSeparator) return 1;
            if (c == u'\t' || c == QChar::ObjectReplacementCharacter) return 2;  // alone in an item
            return 0;
        };
        const auto isolateControl = [&](qsizetype at) {
            const char16_t c = text_.at(at).unicode();
            return c >= kLeftToRightIsolate && c <= kPopDirectionalIsolate;
        };
        qsizetype start = 0;
        bool holds = size > 0 && isolateControl(0);
        for (qsizetype i = 1; i <= size; ++i) {
            if (i < size && levels[size_t(i)] == levels[size_t(start)] && scripts[size_t(i)] == scripts[size_t(start)] &&
                kind(i) == kind(start) && kind(i) < 2 && i - start < kMaxItemUnits) {
                holds = holds || isolateControl(i);
                continue;
            }
            if (holds) items.emplace_back(start, i);
            start = i;
            holds = i < size && isolateControl(i);
        }
        return items;
    }

private:
    // What a run of one level (an isolating run sequence) held last: the direction of its last
    // strong character (or of its start), and the kind of the digits after it, if any.
    struct Run {
        QChar::Direction strong = QChar::DirL;
        QChar::Direction digits = QChar::DirON;
        // While the whole text is walked: the closed isolates in it that wait for what follows.
        std::vector<size_t> waiting = {};
        // Characters that end a run the same way.
        QString letters() const {
            QString letters;
            if (strong == QChar::DirEN || strong == QChar::DirAN) {
                letters += QChar(strong == QChar::DirEN ? 0x0031 : 0x0661);
            } else {
                letters += QChar(strong == QChar::DirL ? 0x0061 : strong == QChar::DirAL ? 0x0627 : 0x05D0);
            }
            if (digits == QChar::DirEN) letters += QChar(0x0031);
            if (digits == QChar::DirAN) letters += QChar(0x0661);
            return letters;
        }
    };
    struct Span {
        int level;
        char16_t control;  // what opened it (a first strong isolate as the isolate it opened)
        QChar::Direction override;  // DirL or DirR in an override, else DirON
        qsizetype opened;  // where, for an isolate (else -1)
        Run around;        // for an isolate, the run it stands in
    };
    // The spans open at a place of the text, and the run it is in.
    struct Walk {
        std::vector<Span> spans;  // the paragraph's level first
        int overflowEmbeddings = 0;
        std::vector<qsizetype> overflowIsolates;  // where each opened
        int validIsolates = 0;
        Run run;
        int lastLevel = 0;  // of the last character the runs hold
        qsizetype at = 0;
    };
    // An isolate's initiator.
    struct Isolate {
        qsizetype at;
        bool closed = false;       // by a matching closing isolate in the paragraph
        qsizetype closedAt = -1;   // where
        bool rightToLeft = false;  // the direction it opens (for a first strong isolate)
        // For a closed one, what follows it in the run it stands in: the kind of the first strong
        // character or digit, or the direction of the run's end.
        QChar::Direction after = QChar::DirON;
    };

    static QChar::Direction directionOf(int level) { return level % 2 ? QChar::DirR : QChar::DirL; }

    // While the whole text is walked: what follows the isolates waiting in `run` is `kind`.
    static void settle(Run& run, QChar::Direction kind, std::vector<Isolate>* learning) {
        if (!learning) return;
        for (size_t i : run.waiting) (*learning)[i].after = kind;
        run.waiting.clear();
    }

    // The paragraph ends: every run ends with it.
    void endParagraph(Walk& walk, std::vector<Isolate>* learning) const {
        settle(walk.run, directionOf(std::max(walk.lastLevel, paragraphLevel_)), learning);
        for (Span& span : walk.spans) settle(span.around, directionOf(std::max(span.level, paragraphLevel_)), learning);
    }

    // At a paragraph's start.
    void restart(Walk& walk) const {
        walk.spans.assign(1, Span{paragraphLevel_, 0, QChar::DirON, -1, {}});
        walk.overflowEmbeddings = walk.validIsolates = 0;
        walk.overflowIsolates.clear();
        walk.lastLevel = paragraphLevel_;
        walk.run = Run{paragraphLevel_ % 2 ? QChar::DirR : QChar::DirL};
    }

    // A character that stays in the runs: one of another level than the last ends the run and
    // begins one.
    static void enterRun(Walk& walk, std::vector<Isolate>* learning) {
        const int level = walk.spans.back().level;
        if (level != walk.lastLevel) {
            const QChar::Direction edge = directionOf(std::max(level, walk.lastLevel));
            settle(walk.run, edge, learning);
            walk.run = Run{edge};
        }
        walk.lastLevel = level;
    }

    // Walks on to `to`; `learning`, when given, learns what follows each closed isolate.
    void advance(Walk& walk, qsizetype to, std::vector<Isolate>* learning = nullptr) const {
        for (; walk.at < to; ++walk.at) {
            const char16_t c = text_.at(walk.at).unicode();
            const QChar::Direction direction = directionAt(walk.at);
            switch (direction) {
            case QChar::DirLRE:
                open(walk, c, false, QChar::DirON, -1);
                break;
            case QChar::DirLRO:
                open(walk, c, false, QChar::DirL, -1);
                break;
            case QChar::DirRLE:
                open(walk, c, true, QChar::DirON, -1);
                break;
            case QChar::DirRLO:
                open(walk, c, true, QChar::DirR, -1);
                break;
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI: {
                enterRun(walk, learning);
                const Isolate& isolate = *isolateAt(walk.at);
                const bool rightToLeft = direction == QChar::DirFSI ? isolate.rightToLeft : direction == QChar::DirRLI;
                const size_t spans = walk.spans.size();
                open(walk, direction == QChar::DirFSI ? (rightToLeft ? kRightToLeftIsolate : kLeftToRightIsolate) : c, rightToLeft,
                     QChar::DirON, walk.at);
                // The run around an isolate that nothing closes ends with it.
                if (walk.spans.size() > spans && !isolate.closed) {
                    settle(walk.spans.back().around, directionOf(std::max(walk.lastLevel, paragraphLevel_)), learning);
                }
                break;
            }
            case QChar::DirPDI:
                if (!walk.overflowIsolates.empty()) {
                    // Beyond the deepest level it stays in the run, as the isolate did.
                    enterRun(walk, learning);
                    if (learning) walk.run.waiting.push_back(size_t(isolateAt(walk.overflowIsolates.back()) - isolates_.begin()));
                    walk.overflowIsolates.pop_back();
                } else if (walk.validIsolates > 0) {
                    walk.overflowEmbeddings = 0;
                    while (walk.spans.back().opened < 0) walk.spans.pop_back();
                    // The isolate's run ends; the run around it goes on.
                    const int around = walk.spans[walk.spans.size() - 2].level;
                    settle(walk.run, directionOf(std::max(walk.lastLevel, around)), learning);
                    walk.run = std::move(walk.spans.back().around);
                    if (learning) walk.run.waiting.push_back(size_t(isolateAt(walk.spans.back().opened) - isolates_.begin()));
                    walk.spans.pop_back();
                    --walk.validIsolates;
                    walk.lastLevel = around;
                } else {
                    enterRun(walk, learning);
                }
                break;
            case QChar::DirPDF:
                if (!walk.overflowIsolates.empty()) break;
                if (walk.overflowEmbeddings > 0) {
                    --walk.overflowEmbeddings;
                } else if (walk.spans.back().opened < 0 && walk.spans.size() > 1) {
                    walk.spans.pop_back();
                }
                break;
            case QChar::DirB:
                endParagraph(walk, learning);
                restart(walk);
                break;
            case QChar::DirBN:
                break;
            default: {
                enterRun(walk, learning);
                const QChar::Direction override = walk.spans.back().override;
                const QChar::Direction kind = override != QChar::DirON ? override : direction;
                if (kind == QChar::DirL || kind == QChar::DirR || kind == QChar::DirAL || kind == QChar::DirEN || kind == QChar::DirAN) {
                    settle(walk.run, kind, learning);
                }
                if (kind == QChar::DirL || kind == QChar::DirR || kind == QChar::DirAL) {
                    walk.run = Run{kind};
                } else if (kind == QChar::DirEN || kind == QChar::DirAN) {
                    walk.run.digits = kind;
                }
                break;
            }
            }
        }
    }

    static void open(Walk& walk, char16_t control, bool rightToLeft, QChar::Direction override, qsizetype isolate) {
        const int top = walk.spans.back().level;
        const int level = rightToLeft ? (top + 1) | 1 : (top + 2) & ~1;
        if (level <= kMaxDepth && walk.overflowIsolates.empty() && walk.overflowEmbeddings == 0) {
            walk.spans.push_back(Span{level, control, override, isolate, {}});
            if (isolate >= 0) {
                // The run it stands in waits for its end; a new one begins within.
                walk.spans.back().around = std::move(walk.run);
                walk.run = Run{};
                ++walk.validIsolates;
            }
        } else if (isolate >= 0) {
            walk.overflowIsolates.push_back(isolate);
        } else if (walk.overflowIsolates.empty()) {
            ++walk.overflowEmbeddings;
        }
    }

    // Every isolate's initiator, whether a closing isolate matches it, and for a first strong
    // isolate the direction of the first strong character up to there (or the paragraph's end),
    // isolates within skipped; left to right when there is none. One pass over the text.
    void findIsolates() {
        std::vector<size_t> open;       // the isolates open here
        std::vector<size_t> undecided;  // of them, the first strong isolates whose direction is open still
        const qsizetype size = text_.size();
        for (qsizetype at = 0; at < size; ++at) {
            const QChar::Direction direction = directionAt(at);
            switch (direction) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                open.push_back(isolates_.size());
                isolates_.push_back(Isolate{at});
                if (direction == QChar::DirFSI) undecided.push_back(isolates_.size() - 1);
                break;
            case QChar::DirPDI:
                ++isolatesClosed_;
                if (open.empty()) break;
                isolates_[open.back()].closed = true;
                isolates_[open.back()].closedAt = at;
                if (!undecided.empty() && undecided.back() == open.back()) undecided.pop_back();
                open.pop_back();
                break;
            case QChar::DirL:
            case QChar::DirR:
            case QChar::DirAL:
                leftToRightOnly_ = leftToRightOnly_ && direction == QChar::DirL;
                // It decides the innermost isolate only; one around it is decided by what lies
                // outside of this one.
                if (!undecided.empty() && !open.empty() && undecided.back() == open.back()) {
                    isolates_[undecided.back()].rightToLeft = direction != QChar::DirL;
                    undecided.pop_back();
                }
                break;
            case QChar::DirAN:
            case QChar::DirLRE:
            case QChar::DirRLE:
            case QChar::DirLRO:
            case QChar::DirRLO:
                leftToRightOnly_ = false;
                break;
            case QChar::DirB:
                open.clear();
                undecided.clear();
                break;
            default:
                break;
            }
        }
    }

    // The bidi class of the character at `at`; the second half of a surrogate pair counts as
    // nothing (a boundary neutral).
    QChar::Direction directionAt(qsizetype at) const {
        const QChar c = text_.at(at);
        if (c.isHighSurrogate() && at + 1 < text_.size() && text_.at(at + 1).isLowSurrogate()) {
            return QChar::direction(QChar::surrogateToUcs4(c, text_.at(at + 1)));
        }
        if (c.isLowSurrogate() && at > 0 && text_.at(at - 1).isHighSurrogate()) return QChar::DirBN;
        return c.direction();
    }

    static bool isNeutral(QChar::Direction t) {
        return t == QChar::DirB || t == QChar::DirS || t == QChar::DirWS || t == QChar::DirON || t == QChar::DirLRI ||
               t == QChar::DirRLI || t == QChar::DirFSI || t == QChar::DirPDI;
    }

    // The weak and neutral types of one isolating run sequence of `characters` resolved (W1-W7,
    // N0-N2).
    static void resolveImplicit(std::vector<QChar::Direction>& t, const std::vector<char16_t>& characters, QChar::Direction sos,
                                QChar::Direction eos, QChar::Direction embedding) {
        const size_t n = t.size();
        std::vector<bool> mark(n);
        for (size_t i = 0; i < n; ++i) mark[i] = t[i] == QChar::DirNSM;
        const auto isolateControl = [](QChar::Direction d) {
            return d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI || d == QChar::DirPDI;
        };
        // W1: a mark takes the type before it.
        for (size_t i = 0; i < n; ++i) {
            if (t[i] != QChar::DirNSM) continue;
            if (i == 0) t[i] = sos;
            else t[i] = isolateControl(t[i - 1]) ? QChar::DirON : t[i - 1];
        }
        // W2, W3: European digits after Arabic letters are Arabic; Arabic letters are right to left.
        QChar::Direction strong = sos;
        for (size_t i = 0; i < n; ++i) {
            if (t[i] == QChar::DirL || t[i] == QChar::DirR || t[i] == QChar::DirAL) strong = t[i];
            else if (t[i] == QChar::DirEN && strong == QChar::DirAL) t[i] = QChar::DirAN;
        }
        for (QChar::Direction& d : t) {
            if (d == QChar::DirAL) d = QChar::DirR;
        }
        // W4: one separator between two numbers of a kind.
        for (size_t i = 1; i + 1 < n; ++i) {
            if (t[i] == QChar::DirES && t[i - 1] == QChar::DirEN && t[i + 1] == QChar::DirEN) t[i] = QChar::DirEN;
            else if (t[i] == QChar::DirCS && t[i - 1] == t[i + 1] && (t[i - 1] == QChar::DirEN || t[i - 1] == QChar::DirAN)) t[i] = t[i - 1];
        }
        // W5: terminators next to European digits.
        for (size_t i = 0; i < n;) {
            if (t[i] != QChar::DirET) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < n && t[end] == QChar::DirET) ++end;
            if ((i > 0 && t[i - 1] == QChar::DirEN) || (end < n && t[end] == QChar::DirEN)) {
                for (size_t k = i; k < end; ++k) t[k] = QChar::DirEN;
            }
            i = end;
        }
        // W6, W7.
        for (QChar::Direction& d : t) {
            if (d == QChar::DirES || d == QChar::DirET || d == QChar::DirCS) d = QChar::DirON;
        }
        strong = sos;
        for (size_t i = 0; i < n; ++i) {
            if (t[i] == QChar::DirL || t[i] == QChar::DirR) strong = t[i];
            else if (t[i] == QChar::DirEN && strong == QChar::DirL) t[i] = QChar::DirL;
        }
        resolveBracketPairs(t, mark, characters, sos, embedding);
        // N1, N2: neutrals between two of one direction take it, others the embedding's.
        const auto side = [](QChar::Direction d) { return d == QChar::DirL ? QChar::DirL : QChar::DirR; };
        for (size_t i = 0; i < n;) {
            if (!isNeutral(t[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < n && isNeutral(t[end])) ++end;
            const QChar::Direction left = i > 0 ? side(t[i - 1]) : sos;
            const QChar::Direction right = end < n ? side(t[end]) : eos;
            const QChar::Direction resolved = left == right ? left : embedding;
            for (size_t k = i; k < end; ++k) t[k] = resolved;
            i = end;
        }
    }

    // N0: a pair of brackets takes the embedding's direction if it holds a strong character of
    // it, else the other direction if it holds one of that and one precedes it, else the
    // embedding's; marks right after a bracket follow it.
    static void resolveBracketPairs(std::vector<QChar::Direction>& t, const std::vector<bool>& mark, const std::vector<char16_t>& characters,
                                    QChar::Direction sos, QChar::Direction embedding) {
        const size_t n = t.size();
        const auto pairs = [](char16_t c, bool opening) {
            const QChar::Category category = QChar::category(char32_t(c));
            return QChar::hasMirrored(char32_t(c)) && QChar::mirroredChar(char32_t(c)) != char32_t(c) &&
                   category == (opening ? QChar::Punctuation_Open : QChar::Punctuation_Close);
        };
        // The pairs (BD16), at most 63 open at a time.
        std::vector<std::pair<size_t, size_t>> found;
        std::vector<std::pair<char32_t, size_t>> open;  // the closing bracket each waits for
        for (size_t i = 0; i < n; ++i) {
            if (t[i] != QChar::DirON) continue;
            const char16_t c = characters[i];
            if (pairs(c, true)) {
                if (open.size() == 63) break;
                open.emplace_back(QChar::mirroredChar(char32_t(c)), i);
            } else if (pairs(c, false)) {
                for (size_t k = open.size(); k-- > 0;) {
                    if (open[k].first == char32_t(c)) {
                        found.emplace_back(open[k].second, i);
                        open.resize(k);
                        break;
                    }
                }
            }
        }
        std::sort(found.begin(), found.end());
        const auto strongOf = [](QChar::Direction d) {
            if (d == QChar::DirL) return QChar::DirL;
            if (d == QChar::DirR || d == QChar::DirEN || d == QChar::DirAN) return QChar::DirR;
            return QChar::DirON;
        };
        const QChar::Direction opposite = embedding == QChar::DirL ? QChar::DirR : QChar::DirL;
        for (const auto& [first, last] : found) {
            bool same = false;
            bool other = false;
            for (size_t k = first + 1; k < last; ++k) {
                const QChar::Direction d = strongOf(t[k]);
                same = same || d == embedding;
                other = other || d == opposite;
            }
            QChar::Direction resolved = QChar::DirON;
            if (same) {
                resolved = embedding;
            } else if (other) {
                QChar::Direction before = sos;
                for (size_t k = first; k-- > 0;) {
                    if (strongOf(t[k]) != QChar::DirON) {
                        before = strongOf(t[k]);
                        break;
                    }
                }
                resolved = before == opposite ? opposite : embedding;
            }
            if (resolved == QChar::DirON) continue;
            for (const size_t at : {first, last}) {
                t[at] = resolved;
                for (size_t k = at + 1; k < n && mark[k]; ++k) t[k] = resolved;
            }
        }
    }

    // The first isolate at `at` or after it.
    std::vector<Isolate>::const_iterator isolateAt(qsizetype at) const {
        return std::lower_bound(isolates_.begin(), isolates_.end(), at, [](const Isolate& i, qsizetype a) { return i.at < a; });
    }

    const QString& text_;
    const int paragraphLevel_;
    std::vector<Isolate> isolates_;
    bool leftToRightOnly_ = true;     // until a character of another direction or a control
    qsizetype isolatesClosed_ = 0;  // the closing isolates in the whole text
    Walk kept_;  // at the last place asked for, where the next piece's head begins
};

PiecewiseTextLayout::PiecewiseTextLayout(const QString& text, const QFont& font, int width)
    : text_(lineBreakingText(text)),
      font_(font),
      width_(std::max(1, width)),
      clusters_(QTextBoundaryFinder::Grapheme, text_),
      direction_(paragraphDirection(text_)),
      spans_(std::make_unique<OpenSpans>(text_, direction_ == Qt::RightToLeft)) {
    if (!spans_->holdsIsolates()) return;
    // An isolate control the font lacks comes from another font; where that one is taller, so
    // are the lines of the control's item.
    const auto lineOf = [&](const QString& text) {
        QTextLayout probe(text, font_);
        probe.beginLayout();
        QTextLine line = probe.createLine();
        line.setLineWidth(1000);
        probe.endLayout();
        return std::pair{line.ascent(), line.descent()};
    };
    const auto plain = lineOf(QStringLiteral("a"));
    const auto isolated = lineOf(QStringLiteral("a\u2069"));
    if (isolated.first > plain.first || isolated.second > plain.second) {
        tallItems_ = spans_->itemsWithIsolates();
        tallAscent_ = isolated.first;
        tallDescent_ = isolated.second;
    }
}

PiecewiseTextLayout::~PiecewiseTextLayout() = default;

bool PiecewiseTextLayout::layOutUntil(const QDeadlineTimer& until) {
    while (!done_) {
        layOutPiece();
        if (until.hasExpired()) break;
    }
    return done_;
}

qsizetype PiecewiseTextLayout::clusterBoundary(qsizetype at, qsizetype after) {
    if (at >= text_.size()) return text_.size();
    clusters_.setPosition(at);
    if (clusters_.isAtBoundary()) return at;
    const qsizetype before = clusters_.toPreviousBoundary();
    if (before > after) return before;
    clusters_.setPosition(at);
    const qsizetype next = clusters_.toNextBoundary();
    return next < 0 ? text_.size() : next;
}

qsizetype PiecewiseTextLayout::pieceEnd(qsizetype start, qsizetype units) {
    const qsizetype end = std::min(text_.size(), start + units);
    if (end >= text_.size()) return text_.size();
    // After the last line feed within reach: no line is cut there.
    const qsizetype feed = text_.lastIndexOf(QChar::LineSeparator, end - 1);
    if (feed >= start) return feed + 1;
    // Elsewhere on a cluster boundary, so that no emoji or letter with its marks is split.
    return clusterBoundary(end, start);
}

qsizetype PiecewiseTextLayout::contextStart() const {
    // The lines shown last that begin within kContextUnits before the piece, at least the last
    // one unless it is longer than a piece; none where all reads left to right.
    qsizetype context = next_;
    if (pieces_.empty() || spans_->leftToRightOnly()) return context;
    const Piece& before = pieces_.back();
    for (int i = before.lines - 1; i >= 0; --i) {
        const qsizetype start = before.start + before.layout->lineAt(before.first + i).textStart() - before.offset;
        if (next_ - start > (i == before.lines - 1 ? kPieceUnits : kContextUnits)) break;
        context = start;
    }
    return context;
}

std::optional<qsizetype> PiecewiseTextLayout::layOutLines(Piece& piece, qsizetype context, qsizetype end) {
    // After the piece come a few units of what follows it (one character where all reads left
    // to right), then the closing of the isolates open there on a line of its own.
    const qsizetype tail = clusterBoundary(end + (spans_->leftToRightOnly() ? 1 : kTailUnits), end);
    // Before it, the spans' opening on a line of its own, then the text before the piece.
    QString head = spans_->opening(context, tail);
    if (!head.isEmpty()) head += QChar::LineSeparator;
    head += spans_->text(context, next_);
    const qsizetype offset = head.size();
    QString closing = spans_->closing(tail);
    if (!closing.isEmpty()) closing.prepend(QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(head + spans_->text(next_, tail) + closing, font_);
    layout->setCacheEnabled(true);
    QTextOption option = lineBreakingOption();
    option.setTextDirection(direction_);
    layout->setTextOption(option);
    const qsizetype pieceEnd = offset + end - next_;
    layout->beginLayout();
    int first = -1;
    int shown = 0;
    qsizetype next = end;
    qreal y = height_;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        const qsizetype lineEnd = line.textStart() + line.textLength();
        if (first < 0) {
            if (line.textStart() < offset) {
                if (lineEnd > offset) break;  // it runs on into the piece
                continue;                     // a line of the head
            }
            first = line.lineNumber();
        }
        if (lineEnd > pieceEnd) {
            // Cut by the piece's end: this line starts the next piece.
            next = next_ + line.textStart() - offset;
            break;
        }
        y += placeLine(line, next_ + line.textStart() - offset, y);
        ++shown;
    }
    layout->endLayout();
    if (first < 0) return std::nullopt;
    piece = Piece{std::move(layout), next_, offset, first, shown, height_, y};
    return next;
}

qreal PiecewiseTextLayout::placeLine(QTextLine& line, qsizetype start, qreal top) const {
    if (tallItems_.empty()) return line.height();
    // The blanks a line ends with do not count toward its height.
    qsizetype end = start + line.textLength();
    while (end > start && text_.at(end - 1).isSpace() && text_.at(end - 1).decompositionTag() != QChar::NoBreak) --end;
    const auto item = std::lower_bound(tallItems_.begin(), tallItems_.end(), start,
                                       [](const std::pair<qsizetype, qsizetype>& i, qsizetype at) { return i.second <= at; });
    if (item == tallItems_.end() || item->first >= end) return line.height();
    // In the whole text the line reaches into an item that holds an isolate control.
    const qreal ascent = std::max(line.ascent(), tallAscent_);
    line.setPosition(QPointF(0, top + ascent - line.ascent()));
    return std::ceil(ascent + std::max(line.descent(), tallDescent_));
}

void PiecewiseTextLayout::layOutPiece() {
    if (done_) return;
    qsizetype context = contextStart();
    for (qsizetype units = kPieceUnits;; units *= 2) {
        const qsizetype end = pieceEnd(next_, units);
        const bool last = end >= text_.size();
        Piece piece;
        std::optional<qsizetype> next = layOutLines(piece, context, end);
        if (!next) {
            // Laid out from there, the lines before would break elsewhere: the piece goes
            // without them (its head then ends with a line feed of its own, where a line ends).
            context = next_;
            next = layOutLines(piece, context, end);
        }
        // A piece of a single cut line (a line of many narrow or joining characters) is laid
        // out again longer.
        if (!last && piece.lines == 0) continue;
        height_ = piece.bottom;
        next_ = *next;
        done_ = last;
        pieces_.push_back(std::move(piece));
        return;
    }
}

int PiecewiseTextLayout::lineCount() const {
    int count = 0;
    for (const Piece& piece : pieces_) count += piece.lines;
    return count;
}

QStringList PiecewiseTextLayout::lines() const {
    QStringList lines;
    for (const Piece& piece : pieces_) {
        for (int i = 0; i < piece.lines; ++i) {
            const QTextLine line = piece.layout->lineAt(piece.first + i);
            lines.append(text_.mid(piece.start + line.textStart() - piece.offset, line.textLength()));
        }
    }
    return lines;
}

void PiecewiseTextLayout::draw(QPainter* painter, const QPointF& at, const QRectF& visible) const {
    const bool all = visible.isEmpty();
    const QRectF shown = visible.translated(-at);
    auto piece = all ? pieces_.begin()
                     : std::partition_point(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.bottom < shown.top(); });
    for (; piece != pieces_.end(); ++piece) {
        if (!all && piece->top > shown.bottom()) break;
        for (int i = 0; i < piece->lines; ++i) {
            const QTextLine line = piece->layout->lineAt(piece->first + i);
            const QRectF r = line.rect();
            if (!all && r.bottom() < shown.top()) continue;
            if (!all && r.top() > shown.bottom()) break;
            line.draw(painter, at);
        }
    }
}

}  // namespace brenvoly::ui
