#pragma once
// The conversations tab ("/"): the sidebar (header with logo, new-chat button, menu and
// mood-code field; the conversation list) beside the chat panel of the selected conversation or
// the empty chat panel.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include "desktop/ui/chat_panel.h"
#include "desktop/ui/screen_kit.h"
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

class AppRouter;

class ConversationList;

// The header's menu: entries with icons; an entry's property kTextColor (a QRgb) gives its text
// its own colour.
class EntryMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr const char* kTextColor = "entryTextColor";
    static constexpr int kItemPadding = 16;
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 10;
    explicit EntryMenu(QWidget* parent = nullptr);
    // The colour an entry's text is drawn in.
    static QRgb textColorOf(const QAction* action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitEntries();

    bool bare_ = false;
};

// The right pane when no conversation is selected.
class EmptyChatPanel : public QWidget {
    Q_OBJECT
public:
    explicit EmptyChatPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MainScreen : public QWidget {
    Q_OBJECT
public:
    explicit MainScreen(AppRouter& router, QWidget* parent = nullptr);
    ~MainScreen() override;

    const std::optional<QString>& selectedJid() const { return selectedJid_; }
    bool loggingOut() const { return loggingOut_; }
    ConversationList* conversationList() const { return list_; }
    ChatPanel* chatPanel() const { return chatPanel_; }
    QWidget* emptyPanel() const { return empty_; }
    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* menuButton() const { return menu_; }
    QLineEdit* moodCodeField() const { return moodField_; }
    ui::ModalOverlay* newChatDialog() const { return newChatDialog_; }
    ui::ModalOverlay* logoutDialog() const { return logoutDialog_; }
    // The image the chat panel shows enlarged (none: the panel itself).
    const std::optional<QString>& lightboxAddress() const { return lightbox_; }
    bool moodSearching() const { return searching_ > 0; }

    void _selectChat(const QString& jidOrUserName);
    void _navigateConversation(int delta);
    void _focusChatInput();
    void _showNewChatDialog();
    void _confirmLogout();
    QCoro::Task<void> _logout();
    QCoro::Task<void> _onMoodCodeSearch(QString text);
    // Runs one menu entry by its value ("moodcode", "realcontact", "settings", "logout").
    void runMenuEntry(const QString& value);

private:
    void select(const QString& jid, bool focus);
    void showPanel();
    QList<QString> jidsNewestFirst() const;

    AppRouter& router_;
    QStackedWidget* body_;
    QStackedWidget* right_;
    EmptyChatPanel* empty_;
    ChatPanel* chatPanel_;
    ConversationList* list_;
    QToolButton* newChat_;
    QToolButton* menu_;
    QLineEdit* moodField_;
    QWidget* progress_;
    std::optional<QString> selectedJid_;
    std::optional<QString> lightbox_;
    bool loggingOut_ = false;
    int searching_ = 0;
    QPointer<ui::ModalOverlay> newChatDialog_;
    QPointer<ui::ModalOverlay> logoutDialog_;
};

}  // namespace brenvoly
