#pragma once
// The notice above every tab while the data on this device cannot be read or written: one line
// for the keys, one for the messages, each saying what fails and why (a full disk, a damaged
// file, a folder that cannot be written). It stays as long as the trouble lasts and goes once
// the chat engine has met the store working again. Each line takes the keyboard focus and is
// announced to screen readers when it appears or changes.
#include <QWidget>

#include "desktop/providers/local_data_health.h"

namespace brenvoly {

class AppServices;

namespace ui {
class WrappingLabel;
}

class StorageNoticeBanner : public QWidget {
    Q_OBJECT
public:
    // Built inside its page (`parent`), where it shows or hides itself.
    StorageNoticeBanner(AppServices& services, QWidget* parent);

    // The lines shown, keys first (empty while all is well).
    QStringList lines() const;
    ui::WrappingLabel* keysLine() const { return keys_; }
    ui::WrappingLabel* messagesLine() const { return messages_; }

    // What is wrong with a store, as the banner says it.
    static QString troubleText(LocalStore store, const StoreTrouble& trouble);
    // Why a message was not sent, as far as the stores tell; `textStays` adds that the typed
    // text is still in the composer.
    static QString notSentText(const LocalDataHealth& health, bool textStays);

signals:
    // Sent with each announcement to screen readers (the text they hear).
    void announced(const QString& spoken);

private:
    void refresh();
    void showLine(ui::WrappingLabel* line, const std::optional<QString>& text);

    AppServices& services_;
    ui::WrappingLabel* keys_;
    ui::WrappingLabel* messages_;
};

}  // namespace brenvoly
