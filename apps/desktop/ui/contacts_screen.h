#pragma once
// The contacts tab ("/contacts"): every conversation as a contact, newest first; a click opens
// it in the conversations tab.
#include <QWidget>

#include "desktop/ui/conversation_list.h"

namespace brenvoly {

class AppRouter;

class ContactsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ContactsScreen(AppRouter& router, QWidget* parent = nullptr);

    ConversationListModel& model() { return model_; }
    QListView* view() const { return view_; }
    QWidget* emptyState() const { return empty_; }
    void openContact(const QString& jid);
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppRouter& router_;
    ConversationListModel model_;
    QListView* view_;
    QWidget* empty_;
};

}  // namespace brenvoly
