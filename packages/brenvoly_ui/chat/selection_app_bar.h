#pragma once
// The bar that replaces the chat header while messages are selected: clear, the count, and
// copy, forward and delete, each disabled with a tooltip that says why.
#include <QWidget>
#include <functional>

#include "brenvoly_ui/chat/message_selection.h"

class QLabel;

namespace brenvoly::ui {

class ChatIconButton;

class SelectionAppBar : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onClear;
        std::function<void()> onDelete;
        std::function<void()> onForward;
        std::function<void()> onCopy;
    };

    SelectionAppBar(int count, SelectionCapabilities capabilities, Callbacks callbacks, QWidget* parent = nullptr);

    void update(int count, SelectionCapabilities capabilities);

    // "Weiterleiten" or "Höchstens 30 auf einmal".
    static QString forwardLabel(const SelectionCapabilities& caps);
    // "Löschen" or "Nur eigene Nachrichten löschbar".
    static QString deleteLabel(const SelectionCapabilities& caps);

    QLabel* title() const { return title_; }
    ChatIconButton* clearButton() const { return clear_; }
    ChatIconButton* copyButton() const { return copy_; }
    ChatIconButton* forwardButton() const { return forward_; }
    ChatIconButton* deleteButton() const { return delete_; }

    QSize sizeHint() const override { return {480, 56}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    ChatIconButton* clear_;
    ChatIconButton* copy_;
    ChatIconButton* forward_;
    ChatIconButton* delete_;
};

}  // namespace brenvoly::ui
