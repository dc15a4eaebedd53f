#pragma once
// The frame of the four tabs: the navigation rail, a divider and the tab's content; handles the
// window-wide keyboard shortcuts (Ctrl stands for the Command key) and opens the search dialog.
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "brenvoly_ui/common/nav_rail.h"
#include "desktop/ui/screen_kit.h"

namespace brenvoly {

class AppRouter;
class StorageNoticeBanner;

class MainShell : public QWidget {
    Q_OBJECT
public:
    explicit MainShell(AppRouter& router, QWidget* parent = nullptr);

    // Shows the tab's content (the previous one goes away).
    void setContent(QWidget* content, const QString& location);
    QWidget* content() const { return content_; }
    // Shows `page` over the tab's content, beside the rail (the content stays beneath it).
    void pushPage(QWidget* page);
    // Takes `page` away again (it is deleted later) and shows what lay beneath it.
    void removePage(QWidget* page);
    bool holdsPage(const QWidget* page) const;
    const QString& location() const { return location_; }
    // The rail's selected index for a tab location.
    static int indexForLocation(const QString& location);
    int selectedIndex() const { return indexForLocation(location_); }
    void onDestinationSelected(int index);
    // The rail's destination buttons, top to bottom.
    QList<QAbstractButton*> railButtons() const;
    QString accountName() const;
    // The notice about the data on this device (hidden while all is well).
    StorageNoticeBanner* storageNotice() const { return storageNotice_; }
    // The open search dialog (null when none).
    ui::ModalOverlay* searchDialog() const { return search_; }

    // Handles one key event that nothing inside consumed; true when consumed.
    bool handleKeyEvent(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshRail();
    void showSearchDialog();

    AppRouter& router_;
    QWidget* contentHost_;
    QWidget* content_ = nullptr;
    QList<QPointer<QWidget>> pages_;
    QString location_;
    QList<ui::NavRailDestination> destinations(int selected);
    ui::NavRail* navRail_ = nullptr;
    StorageNoticeBanner* storageNotice_ = nullptr;
    QPointer<ui::ModalOverlay> search_;
};

}  // namespace brenvoly
