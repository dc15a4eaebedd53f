/*
 * Lets the user pick one conversation from a searchable list and hands its JID back through a
 * coroutine. choose() opens the content in an overlay and waits for its result. Meanwhile
 * refresh() rebuilds the rows whenever the search text or the chat provider changes. The pick is
 * kept in chosen_, apart from the rows, so it outlasts a rebuild. The forward button closes the
 * overlay with that JID, and choose() turns a result that is no string into nullopt.
 */
#include "desktop/ui/forward_dialog.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/ui/conversation_list.h"
#include "brenvoly_ui/common/plain_label.h"
#include "shared/util/bounded_text.h"

namespace brenvoly {

using namespace ui;

ForwardDialog::ForwardDialog(ChatProvider& chat, QString openJid, QWidget* parent)
    : QWidget(parent),
      chat_(chat),
      openJid_(std::move(openJid)),
      search_(new QLineEdit),
      list_(new QListWidget),
      empty_(new ui::PlainLabel(QStringLiteral("// Keine Chats"))),
      cancel_(GlassDialog::actionButton(QStringLiteral("ABBRECHEN"), GlassDialog::cancelButtonStyle(), QVariant())),
      forward_(new QPushButton(QStringLiteral("WEITERLEITEN"))) {
    setObjectName(QStringLiteral("forwardDialogContent"));
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    search_->setPlaceholderText(QStringLiteral("Kontakt suchen..."));
    search_->setAccessibleName(QStringLiteral("Kontakt suchen..."));
    column->addWidget(search_);
    auto* area = new QWidget;
    area->setFixedHeight(240);
    // The list and the "no chats" label share one area of fixed height, so the dialog keeps its
    // size while a search empties or fills the list.
    auto* stack = new QStackedLayout(area);
    list_->setObjectName(QStringLiteral("forwardTargets"));
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"
                                        "QListWidget::item { padding: 4px; }"
                                        "QListWidget::item:selected { background: %1; }")
                             .arg(cssColor(withOpacity(colors::orange, 0.2))));
    empty_->setAlignment(Qt::AlignCenter);
    applyTextStyle(empty_, TextStyle{colors::grey, 12, QFont::Normal});
    stack->addWidget(list_);
    stack->addWidget(empty_);
    column->addWidget(area);
    AppTheme::setButtonStyle(forward_, ButtonStyle::Filled);
    forward_->setEnabled(false);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The one place that sets the target and enables the forward button; clicks, activation and
    // selection changes all lead here, and repeating it for the same row changes nothing.
    const auto choose = [this](QListWidgetItem* item) {
        if (!item) return;
        chosen_ = item->data(Qt::UserRole).toString();
        forward_->setEnabled(true);
    };
    connect(list_, &QListWidget::itemClicked, this, choose);
    // By keys: Space selects the current row and Enter activates it; either makes it the target.
    connect(list_, &QListWidget::itemActivated, this, choose);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this, choose] {
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        // An empty selection is skipped, so a rebuild that leaves no row selected keeps the
        // earlier target.
        if (!selected.isEmpty()) choose(selected.first());
    });
    connect(forward_, &QPushButton::clicked, this, [this] {
        if (!chosen_) return;
        // The overlay is looked up from the button at the time of the click; outside an overlay
        // the click has no effect.
        if (ModalOverlay* overlay = ModalOverlay::of(forward_)) overlay->done(*chosen_);
    });
    connect(&chat_, &ChatState::changed, this, [this] { refresh(); });
    refresh();
}

// Lists the JIDs of the rows now in the list, in their order, so an active search narrows this
// result too.
QStringList ForwardDialog::targets() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Both sides are lower-cased, so "AN" finds "Hanna"; an empty search keeps every chat but the open
// one. Only the title is searched, not the JID in the second line.
void ForwardDialog::refresh() {
    const QString needle = search_->text().toLower();
    list_->clear();
    for (const Conversation& c : chat_.conversations()) {
        if (c.jid() == openJid_) continue;
        const QString name = conversationTitle(c);
        if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
        // A name and a JID from the server: the row shows (and lays out) their start.
        auto* item = new QListWidgetItem(
            boundedText(name, kShownLineMaxUnits) + QLatin1Char('\n') + boundedText(c.jid(), kShownLineMaxUnits), list_);
        // Must come before the row is selected below: selecting it runs the selection handler,
        // which reads the JID back from this role into chosen_.
        item->setData(Qt::UserRole, c.jid());
        item->setForeground(QColor::fromRgba(colors::orange));
        item->setSizeHint(QSize(340, 44));
        if (chosen_ && *chosen_ == c.jid()) item->setSelected(true);
    }
    // The cast relies on list_ sitting directly in the area whose layout the constructor made a
    // QStackedLayout. Putting another widget between them would break it.
    static_cast<QStackedLayout*>(list_->parentWidget()->layout())->setCurrentWidget(list_->count() ? list_ : static_cast<QWidget*>(empty_));
}

// The content keeps a reference to the chat provider, which must therefore outlive the dialog. The
// JID is taken by value and moved into the content before the coroutine first waits.
QCoro::Task<std::optional<QString>> ForwardDialog::choose(QWidget* anchor, ChatProvider& chat, QString openJid) {
    auto* content = new ForwardDialog(chat, std::move(openJid));
    content->setObjectName(QStringLiteral("forwardDialog"));
    auto* dialog = new GlassDialog(QStringLiteral("WEITERLEITEN"), content, {content->cancelButton(), content->forwardButton()},
                                   colors::orange);
    auto* overlay = new OverlayDialog(anchor, dialog);
    overlay->open();
    // Focus goes to the search field after opening, so typing filters at once.
    content->searchField()->setFocus();
    const QVariant result = co_await overlay->result();
    // The type tells the outcomes apart: forwarding ends with a QString, while the cancel button
    // carries an invalid QVariant.
    if (result.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result.toString();
}

}  // namespace brenvoly
