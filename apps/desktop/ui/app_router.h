#pragma once
// The route table: every screen that fills the window has a path and a name; one redirect rule
// keeps a logged-out user on the account screens and a logged-in user away from them. The four
// tabs live inside the main shell. Pages stack over a QStackedWidget: going replaces the stack,
// pushing puts a page above the current one.
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "desktop/ui/main_screen_controller.h"

namespace brenvoly {

class AppServices;
class MainShell;

class AppRouter : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(AppRouter& router, const QVariant& extra)>;
    struct Route {
        QString path;
        QString name;
        bool tab = false;  // a tab inside the main shell
        Factory build;
    };

    explicit AppRouter(AppServices& services, QWidget* parent = nullptr);
    ~AppRouter() override;

    // The redirect rule: the target path, or none to stay.
    static std::optional<QString> redirect(bool authenticated, const QString& path);

    // Sets the login flag when it differs; the redirect then runs again for the current location.
    void setAuthenticated(bool authenticated);
    bool authenticated() const { return authState_; }

    void go(const QString& path, const QVariant& extra = {});
    void goNamed(const QString& name, const QVariant& extra = {});
    void push(const QString& path, const QVariant& extra = {});
    // Pushes a page that is not in the table (e.g. a screen opened from a menu).
    void pushPage(QWidget* page, const QString& location);
    bool canPop() const { return pages_.size() > 1; }
    // Whether a page pushed over the main shell opens inside it, beside the rail.
    static bool opensInShell(const QString& path);
    void pop();

    // The location of the topmost page.
    QString location() const;
    // The location of the shell's tab (empty when the shell is not shown).
    QString tabLocation() const;
    QWidget* currentPage() const;
    MainShell* shell() const;
    const QList<Route>& routes() const { return routes_; }
    std::optional<Route> routeFor(const QString& path) const;
    AppServices& services() { return services_; }
    MainScreenController& mainScreenController() { return controller_; }

signals:
    void locationChanged(const QString& location);

private:
    struct Page {
        QPointer<QWidget> widget;
        QString location;
    };
    QWidget* build(const QString& path, const QVariant& extra);
    void show(const QString& path, const QVariant& extra, bool pushed);
    void clearPages();
    // Gives the page shown the keyboard focus when the control that held it went away.
    void settleFocus();

    AppServices& services_;
    QStackedWidget* stack_;
    QList<Route> routes_;
    QList<Page> pages_;
    bool authState_ = false;
    MainScreenController controller_;
};

}  // namespace brenvoly
