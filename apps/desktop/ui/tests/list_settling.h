#pragma once
// Watches lists that scroll settle: counts how often each one's vertical scroll bar comes or
// goes, how often it or its viewport is resized and how often its viewport is painted, and runs
// the event loop until nothing changes any more.
#include <QObject>
#include <map>
#include <string>

class QAbstractScrollArea;

namespace brenvoly::testing {

class ListSettling : public QObject {
public:
    struct Counts {
        int barShown = 0;
        int barHidden = 0;
        int resized = 0;
        int painted = 0;
    };

    // Watches `list` from now on.
    void watch(QAbstractScrollArea* list);
    const Counts& counts(const QAbstractScrollArea* list) const;
    // Starts counting from zero.
    void clear();
    // Runs the event loop until for `quietMs` no bar came or went and nothing was resized, or
    // until `limitMs` have passed; whether it got quiet.
    bool waitUntilQuiet(int quietMs = 500, int limitMs = 10000);
    // Runs the event loop for `ms`, counting from zero.
    void watchFor(int ms);
    // What was counted of `list`, for a failing test's message.
    std::string describe(const QAbstractScrollArea* list) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int changes() const;

    std::map<const QObject*, const QAbstractScrollArea*> owners_;  // bar, list and viewport -> list
    std::map<const QAbstractScrollArea*, Counts> counts_;
};

}  // namespace brenvoly::testing
