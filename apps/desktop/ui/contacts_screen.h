#pragma once
// The contacts tab ("/contacts"): every conversation as a contact, newest first; a click opens
// it in the conversations tab; a swipe to the left deletes after the row's question.
#include <QWidget>
#include <memory>

#include "brenvoly_ui/common/once_per_turn.h"
#include "desktop/ui/conversation_list.h"

namespace brenvoly {

class AppRouter;

class ContactsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ContactsScreen(AppRouter& router, QWidget* parent = nullptr);

    ConversationListModel& model() { return model_; }
    QListView* view() const { return view_; }
    // The opaque panel with rounded corners that holds the list.
    QWidget* panel() const { return panel_; }
    QWidget* emptyState() const { return empty_; }
    void openContact(const QString& jid);
    // Builds the rows from the services' state now.
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One rebuild in the next turn of the event loop, however many changes come before it.
    void scheduleRebuild() { rebuildSoon_.request(); }

    AppRouter& router_;
    ConversationListModel model_;
    QListView* view_;
    QWidget* panel_;
    QWidget* empty_;
    std::unique_ptr<RowSwipe> swipe_;
    ui::OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
};

}  // namespace brenvoly
