/*
 * Keeps a weak pointer to the attached main screen and passes requests on to it; with none
 * attached, a request does nothing beyond remembering a selected conversation.
 */
#include "desktop/ui/main_screen_controller.h"

#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"

namespace brenvoly {

void MainScreenController::attach(MainScreen* screen) { live_ = screen; }

void MainScreenController::detach(MainScreen* screen) {
    // A screen that detaches after its successor has attached must not clear the successor, hence
    // the comparison.
    if (live_ == screen) live_ = nullptr;
}

MainScreen* MainScreenController::live() const { return static_cast<MainScreen*>(live_.data()); }

void MainScreenController::selectConversation(const QString& jidOrUserName) {
    remember(normalizeJid(jidOrUserName));
    if (MainScreen* screen = live()) screen->_selectChat(jidOrUserName);
}

void MainScreenController::navigateConversation(int delta) {
    if (MainScreen* screen = live()) screen->_navigateConversation(delta);
}

void MainScreenController::focusChatInput() {
    if (MainScreen* screen = live()) screen->_focusChatInput();
}

void MainScreenController::openNewChat() {
    if (MainScreen* screen = live()) screen->_showNewChatDialog();
}

}  // namespace brenvoly
