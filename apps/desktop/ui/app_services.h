#pragma once
// The services of the composition root as the screens obtain them: by type. Entries are either
// plain (the same object, no rebuild) or with change subscription (the screen's callback runs
// whenever the object emits `changed()`). The login state and the current user are provided as
// values with change signals. Providing takes no ownership.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <typeindex>

namespace brenvoly {

class AppServices : public QObject {
    Q_OBJECT
public:
    explicit AppServices(QObject* parent = nullptr) : QObject(parent) {}

    template <class T>
    void providePlain(T* service) {
        entries_[std::type_index(typeid(T))] = Entry{service, false};
    }
    template <class T>
    void provideWithChanges(T* service) {
        entries_[std::type_index(typeid(T))] = Entry{service, true};
    }

    template <class T>
    bool has() const {
        return entries_.count(std::type_index(typeid(T))) != 0;
    }
    // The provided object; throws std::logic_error when `T` was not provided.
    template <class T>
    T& get() const {
        const auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end()) throw std::logic_error(std::string("service not provided: ") + typeid(T).name());
        return *static_cast<T*>(it->second.service);
    }
    // Reads `T` and runs `onChange` (in `context`) whenever it announces a change. Only entries
    // provided with change subscription may be watched.
    template <class T>
    T& watch(QObject* context, std::function<void()> onChange) const {
        const auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end() || !it->second.changeSubscription) {
            throw std::logic_error(std::string("service not provided with change subscription: ") + typeid(T).name());
        }
        T& service = *static_cast<T*>(it->second.service);
        QObject::connect(&service, &T::changed, context, std::move(onChange));
        return service;
    }

    // Login state and current user (streams with their latest value).
    bool loggedIn() const { return loggedIn_; }
    const std::optional<QString>& currentUser() const { return currentUser_; }
    void setLoginState(bool loggedIn) {
        loggedIn_ = loggedIn;
        emit loginStateChanged(loggedIn);
    }
    void setCurrentUser(const std::optional<QString>& user) {
        currentUser_ = user;
        emit currentUserChanged(user);
    }

signals:
    void loginStateChanged(bool loggedIn);
    void currentUserChanged(const std::optional<QString>& user);

private:
    struct Entry {
        void* service = nullptr;
        bool changeSubscription = false;
    };
    std::map<std::type_index, Entry> entries_;
    bool loggedIn_ = false;
    std::optional<QString> currentUser_;
};

}  // namespace brenvoly
