#pragma once
// "WEITERLEITEN": choosing the conversation that messages are forwarded to. A search field
// ("Kontakt suchen...") filters the engine's conversations by name; the open conversation is
// never offered. "WEITERLEITEN" is enabled once a row was chosen. The list follows the engine's
// changes while the dialog is open.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class ChatProvider;

class ForwardDialog : public QWidget {
    Q_OBJECT
public:
    ForwardDialog(ChatProvider& chat, QString openJid, QWidget* parent = nullptr);

    // Opens the dialog over the window of `anchor`; the chosen target JID, or none.
    static QCoro::Task<std::optional<QString>> choose(QWidget* anchor, ChatProvider& chat, QString openJid);

    QLineEdit* searchField() const { return search_; }
    QListWidget* targetList() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* forwardButton() const { return forward_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::optional<QString>& chosen() const { return chosen_; }
    // The JIDs offered now, in the engine's order.
    QStringList targets() const;

private:
    void refresh();

    ChatProvider& chat_;
    QString openJid_;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* empty_;
    QPushButton* cancel_;
    QPushButton* forward_;
    std::optional<QString> chosen_;
};

}  // namespace brenvoly
