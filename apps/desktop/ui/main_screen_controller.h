#pragma once
// The entry through which the shell's shortcuts and other screens reach the main screen: select a
// conversation, move the selection, focus the message input. It remembers the last selected
// conversation across main screens (one controller per route table).
#include <QPointer>
#include <QString>
#include <optional>

namespace brenvoly {

class MainScreen;

class MainScreenController {
public:
    void selectConversation(const QString& jidOrUserName);
    void navigateConversation(int delta);
    void focusChatInput();
    // Opens the live main screen's new-chat dialog.
    void openNewChat();

    const std::optional<QString>& rememberedJid() const { return rememberedJid_; }
    void remember(const QString& jid) { rememberedJid_ = jid; }
    void forget() { rememberedJid_.reset(); }

    // The live main screen (set while one is shown).
    void attach(MainScreen* screen);
    void detach(MainScreen* screen);
    MainScreen* live() const;

private:
    std::optional<QString> rememberedJid_;
    QPointer<QObject> live_;
};

}  // namespace brenvoly
