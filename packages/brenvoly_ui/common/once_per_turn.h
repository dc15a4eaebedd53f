#pragma once
// A call made once in the next turn of the event loop, however often it is asked for until then: a
// screen that builds itself anew on every change of its services does so once after a burst of
// changes (frames handled in one turn), with what they left.
#include <QObject>
#include <functional>

namespace brenvoly::ui {

class OncePerTurn {
public:
    // `call` runs with `owner` as its context: not once the owner is gone.
    OncePerTurn(QObject* owner, std::function<void()> call) : owner_(owner), call_(std::move(call)) {}
    OncePerTurn(const OncePerTurn&) = delete;
    OncePerTurn& operator=(const OncePerTurn&) = delete;

    // The call runs in the next turn (once, however often this is asked before it).
    void request();
    // The call asked for does not run after all (it was made directly meanwhile).
    void cancel() { pending_ = false; }
    bool isPending() const { return pending_; }

private:
    QObject* owner_;
    std::function<void()> call_;
    bool pending_ = false;
};

}  // namespace brenvoly::ui
