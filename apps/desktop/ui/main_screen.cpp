/*
 * Shows the conversation list on the left, the open chat or a hint panel on the right, and a
 * progress page during logout. selectedJid_ decides what the right side shows. A choice from the
 * list, a step to the next chat and the new-chat dialog all end in select(), which updates list
 * and panel at once and leaves loading the history until after the next frame. The constructor
 * reopens the chat MainScreenController remembers, select() updates that memory and logout clears
 * it. EntryMenu paints its own icons and texts over the base menu's background.
 */
#include "desktop/ui/main_screen.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleOptionMenuItem>
#include <QActionEvent>
#include <QStyle>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_icons.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/ui/main_screen_controller.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/screen_kit.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using ui::AppIcon;
using ui::AppIcons;
namespace colors = ui::colors;

// ---- Empty chat panel --------------------------------------------------------------------------

EmptyChatPanel::EmptyChatPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyChatPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* logo = new ui::PlainLabel(QStringLiteral(">_"));
    logo->setFixedSize(120, 120);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFont(ui::AppTheme::baseFont(40, QFont::Bold));
    logo->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 16px;")
                            .arg(ui::cssRgb(colors::orange), ui::cssRgb(colors::border)));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    const QStringList lines{QStringLiteral("Wähle einen Chat"),
                            QStringLiteral("// Wähle links eine Unterhaltung oder starte einen neuen Chat"),
                            QStringLiteral("Ctrl+N: Neuer Chat | Ctrl+,: Einstellungen | Ctrl+↑↓: Chat wechseln")};
    for (int i = 0; i < lines.size(); ++i) {
        auto* l = new ui::PlainLabel(lines.at(i));
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);  // a narrow window wraps the hints instead of cutting them
        // An explicit minimum replaces the one the label derives from its text, so the longest
        // word does not keep the window from getting narrower.
        l->setMinimumWidth(1);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(i == 0 ? colors::orange : colors::grey)));
        if (i == 0) l->setFont(ui::AppTheme::baseFont(18, QFont::Bold));
        layout->addWidget(l);
    }
    layout->addStretch();
}

void EmptyChatPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::page));
    p.setPen(QPen(ui::withOpacity(colors::orange, 0.03), 1.0));
    // The grid starts at the top left corner and is not centred: a panel 100 px wide gets vertical
    // lines at 0, 28, 56 and 84.
    for (int x = 0; x < width(); x += 28) p.drawLine(QPointF(x, 0), QPointF(x, height()));
    for (int y = 0; y < height(); y += 28) p.drawLine(QPointF(0, y), QPointF(width(), y));
}

// ---- Main screen -------------------------------------------------------------------------------

// The header's menu: every entry with its icon, and an entry may carry its own text colour (the
// red "Abmelden"). The style sheet gives all entries one colour, so the menu draws the entries'
// icons and texts itself over the style's panel and highlight.
EntryMenu::EntryMenu(QWidget* parent) : QMenu(parent) {}

// The entries are drawn wider than the style measures them (icon, gap and text after the
// padding), so the menu keeps at least the width its longest entry needs.
void EntryMenu::fitEntries() {
    // Measures the texts as paintEvent() draws them, without the ampersands that mark shortcut
    // keys. Hidden entries and separators take no part, so a hidden long entry does not widen the
    // menu.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (QAction* a : actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        QString text = a->text();
        text.remove(QLatin1Char('&'));
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    const QMargins m = contentsMargins();
    const int frame = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this) +
                      style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this);
    // The sum follows the layout in paintEvent(): padding, icon, gap, text, padding, plus the
    // menu's margins and frame on both sides. Each entry reserves the icon's place, even one
    // without an icon. A change to the painted positions has to be made here too, or the longest
    // text gets cut.
    setMinimumWidth(widest + kIconSize + kIconGap + 2 * kItemPadding + m.left() + m.right() + 2 * frame + 8);
}

void EntryMenu::actionEvent(QActionEvent* event) {
    // The base class takes in the added, changed or removed action first; the width is then worked
    // out anew from the current entries.
    QMenu::actionEvent(event);
    fitEntries();
}

void EntryMenu::changeEvent(QEvent* event) {
    QMenu::changeEvent(event);
    // Both events can change the text widths or the style's frame metrics that the minimum width
    // is built from.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitEntries();
}

void EntryMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // bare_ is set only while the base class paints. Its options then carry neither text nor icon,
    // so the style draws just the background and highlight; at other times, such as when entries
    // are measured, the option stays complete.
    if (bare_) {
        option->text.clear();
        option->icon = QIcon();
    }
}

QRgb EntryMenu::textColorOf(const QAction* action) {
    const QVariant v = action->property(kTextColor);
    // A disabled entry is grey even when it carries a colour of its own. Otherwise the entry's
    // colour counts, and orange is used where the property was not set.
    if (!action->isEnabled()) return colors::grey;
    return v.isValid() ? v.value<QRgb>() : colors::orange;
}

void EntryMenu::paintEvent(QPaintEvent* event) {
    // The flag must be down again after the base call, or later measuring would see entries
    // without text. The base paints first because the icons and texts have to lie on top of its
    // highlight.
    bare_ = true;
    QMenu::paintEvent(event);
    bare_ = false;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int iconSize = kIconSize;
    for (QAction* a : actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QRect r = actionGeometry(a).adjusted(kItemPadding, 0, -kItemPadding, 0);
        // Entries outside the area to be repainted are skipped; the base class was handed the same
        // event.
        if (!r.intersects(event->rect())) continue;
        int x = r.left();
        if (!a->icon().isNull()) {
            a->icon().paint(&p, QRect(x, r.center().y() - iconSize / 2, iconSize, iconSize));
        }
        // The text moves on by the icon's width even when there is no icon, which keeps all texts
        // in one column.
        x += iconSize + kIconGap;
        p.setFont(font());
        p.setPen(QColor::fromRgba(textColorOf(a)));
        QString text = a->text();
        text.remove(QLatin1Char('&'));
        p.drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text);
    }
}

MainScreen::MainScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      body_(new QStackedWidget),
      right_(new QStackedWidget),
      empty_(new EmptyChatPanel),
      chatPanel_(new ChatPanel(router)),
      newChat_(new QToolButton),
      menu_(new QToolButton),
      moodField_(new QLineEdit),
      progress_(new QWidget) {
    setObjectName(QStringLiteral("mainScreen"));
    AppServices& services = router_.services();
    // The list reports a click through this callback and does not open the chat itself;
    // _selectChat() later hands the selection back with setSelectedJid().
    list_ = new ConversationList(services, [this](const QString& jid) { _selectChat(jid); });

    // Sidebar header.
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(320);
    sidebar->setAttribute(Qt::WA_StyledBackground, true);
    sidebar->setStyleSheet(QStringLiteral("QWidget#sidebar { background: %1; }").arg(ui::cssRgb(colors::deepFill)));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    auto* row = new QHBoxLayout;
    auto* logo = new ui::PlainLabel(QStringLiteral(">_"));
    logo->setFixedSize(38, 38);
    logo->setAlignment(Qt::AlignCenter);
    logo->setFont(ui::AppTheme::baseFont(16, QFont::Bold));
    logo->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 10px;")
                            .arg(ui::cssRgb(colors::orange), ui::cssRgb(colors::border)));
    auto* brand = new ui::PlainLabel(QStringLiteral("brenvoly"));
    brand->setFont(ui::AppTheme::baseFont(18, QFont::Bold));
    brand->setStyleSheet(QStringLiteral("color: %1;").arg(ui::cssRgb(colors::orange)));
    brand->setMinimumWidth(10);
    newChat_->setIcon(AppIcons::icon(AppIcon::Chat, colors::orange));
    newChat_->setToolTip(QStringLiteral("Neuer Chat (Ctrl+N)"));
    newChat_->setAccessibleName(QStringLiteral("Neuer Chat (Ctrl+N)"));
    ui::AppTheme::setButtonStyle(newChat_, ui::ButtonStyle::Icon);
    connect(newChat_, &QToolButton::clicked, this, [this] { _showNewChatDialog(); });
    menu_->setText(QStringLiteral("⋮"));
    menu_->setToolTip(QStringLiteral("Menü"));
    menu_->setAccessibleName(QStringLiteral("Menü"));
    ui::AppTheme::setButtonStyle(menu_, ui::ButtonStyle::Icon);
    auto* menu = new EntryMenu(menu_);
    const struct {
        QString label;
        QString value;
        AppIcon icon;
        QRgb iconColor;
        std::optional<QRgb> textColor;
    } entries[] = {{QStringLiteral("// Mood-Code"), QStringLiteral("moodcode"), AppIcon::QrCode, colors::cyan, std::nullopt},
                   {QStringLiteral("// Realer Kontakt"), QStringLiteral("realcontact"), AppIcon::Hand, colors::green,
                    std::nullopt},
                   {QStringLiteral("// Einstellungen"), QStringLiteral("settings"), AppIcon::Settings, colors::orange,
                    std::nullopt},
                   {QStringLiteral("Abmelden"), QStringLiteral("logout"), AppIcon::Logout, colors::red, colors::red}};
    for (const auto& e : entries) {
        QAction* a = menu->addAction(AppIcons::icon(e.icon, e.iconColor), e.label);
        a->setData(e.value);
        if (e.textColor) a->setProperty(EntryMenu::kTextColor, QVariant::fromValue(*e.textColor));
        // The lambda gets its own copy, because entries is a local array that is gone by the time
        // a menu entry is triggered.
        const QString value = e.value;
        connect(a, &QAction::triggered, this, [this, value] { runMenuEntry(value); });
    }
    // The menu was created with menu_ as its parent and is deleted with it; setMenu() itself does
    // not take ownership.
    menu_->setMenu(menu);
    menu_->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(logo);
    row->addWidget(brand, 1);
    row->addWidget(newChat_);
    row->addWidget(menu_);
    headerLayout->addLayout(row);
    moodField_->setObjectName(QStringLiteral("moodCodeField"));
    moodField_->setPlaceholderText(QStringLiteral("Mood-Code eingeben..."));
    moodField_->setAccessibleName(QStringLiteral("Mood-Code eingeben..."));
    moodField_->setFixedHeight(36);
    // 36 px leave no room for the inputs' usual 12 px above and below the text: the text and
    // the hint are centred in the field instead of being cut.
    moodField_->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px 12px; } QLineEdit:focus { padding: 0px 11px; }"));
    addLeadingIcon(moodField_, AppIcons::icon(AppIcon::Search, colors::orange), moodField_->accessibleName());
    // Enter starts the lookup without waiting for it. The text is read at that moment, so later
    // typing does not change the code being looked up.
    connect(moodField_, &QLineEdit::returnPressed, this,
            [this] { startDetached(_onMoodCodeSearch(moodField_->text()), QStringLiteral("looking up a mood code")); });
    headerLayout->addWidget(moodField_);
    side->addWidget(header);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ui::cssRgb(colors::border)));
    side->addWidget(line);
    side->addWidget(list_, 1);

    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ui::cssRgb(colors::border)));
    right_->addWidget(empty_);
    right_->addWidget(chatPanel_);
    // Going back clears the selection in both places that hold it, the member and the list, before
    // showPanel() reads the member and brings up the empty panel.
    connect(chatPanel_, &ChatPanel::backRequested, this, [this] {
        selectedJid_.reset();
        list_->setSelectedJid(std::nullopt);
        showPanel();
    });
    // The enlarged image stays while the conversation changes; its close clears it.
    connect(chatPanel_, &ChatPanel::imageTapped, this, [this](const QString& address) {
        lightbox_ = address;
        chatPanel_->setLightbox(lightbox_);
    });
    connect(chatPanel_, &ChatPanel::lightboxClosed, this, [this] {
        lightbox_.reset();
        chatPanel_->setLightbox(lightbox_);
    });

    auto* content = new QWidget;
    auto* contentRow = new QHBoxLayout(content);
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->setSpacing(0);
    contentRow->addWidget(sidebar);
    contentRow->addWidget(divider);
    contentRow->addWidget(right_, 1);

    auto* progressLayout = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 make the bar a busy indicator without a percentage, as the
    // length of a logout is not known.
    bar->setRange(0, 0);
    bar->setFixedWidth(120);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Abmelden läuft"));
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);

    // The first page added to a stack is the current one, so the screen starts with its content
    // and _logout() has to switch to the progress page.
    body_->addWidget(content);
    body_->addWidget(progress_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);

    MainScreenController& controller = router_.mainScreenController();
    // Comes after the list and panels are built, so the controller is not given a half-built
    // screen.
    controller.attach(this);
    selectedJid_ = controller.rememberedJid();
    list_->setSelectedJid(selectedJid_);
    // The remembered chat shows at once, but its full selection waits for the event loop, when the
    // constructor has returned. With this as the timer's context, the call is dropped if the
    // screen is destroyed first. The lambda keeps a copy of the jid, so it does not depend on
    // selectedJid_ staying set.
    showPanel();
    if (selectedJid_) {
        const QString jid = *selectedJid_;
        QTimer::singleShot(0, this, [this, jid] { select(jid, true); });
    }
}

// Undoes the attach() of the constructor. It reaches the controller through the router, which
// therefore has to be alive still when the screen is destroyed.
MainScreen::~MainScreen() { router_.mainScreenController().detach(this); }

void MainScreen::showPanel() {
    if (selectedJid_) {
        // The peer is set before the panel is raised, so it does not come up with the chat shown
        // before.
        chatPanel_->setPeer(*selectedJid_);
        right_->setCurrentWidget(chatPanel_);
    } else {
        right_->setCurrentWidget(empty_);
    }
}

// Accepts a full jid or a bare user name, as typed in the new-chat dialog; normalizeJid() comes
// first because select() compares and stores the value as it is given.
void MainScreen::_selectChat(const QString& jidOrUserName) { select(normalizeJid(jidOrUserName), true); }

// Expects a normalised jid. The selection is stored and shown at once, so list and panel agree
// before any history is there. Choosing the chat that is already open runs the same steps again.
void MainScreen::select(const QString& jid, bool focus) {
    router_.mainScreenController().remember(jid);
    selectedJid_ = jid;
    list_->setSelectedJid(jid);
    showPanel();
    // After the next frame: history, open conversation, composer focus.
    QPointer<MainScreen> self(this);
    // The callback holds its own copy of the jid, as the reference passed in may be gone by then.
    // Each call queues its own callback, so two quick selections load both histories. If the
    // screen is destroyed before the frame, nothing is loaded.
    runAfterNextFrame(chatPanel_, [self, jid, focus] {
        if (!self) return;
        ChatProvider& chat = self->router_.services().get<ChatProvider>();
        chat.loadHistory(jid);
        chat.setCurrentChatJid(jid);
        if (focus) self->chatPanel_->focusComposer();
    });
}

QList<QString> MainScreen::jidsNewestFirst() const {
    // Sorts a copy, so the provider's own order is untouched. The stable sort keeps conversations
    // with equal activity in the provider's order, and stepping through them does not jump about.
    QList<Conversation> all = router_.services().get<ChatProvider>().conversations();
    std::stable_sort(all.begin(), all.end(),
                     [](const Conversation& a, const Conversation& b) { return a.lastActivity() > b.lastActivity(); });
    QList<QString> out;
    for (const Conversation& c : all) out.append(c.jid());
    return out;
}

void MainScreen::_navigateConversation(int delta) {
    const QList<QString> jids = jidsNewestFirst();
    // Has to come before the clamp, whose upper bound would otherwise be -1 and lie below its
    // lower one.
    if (jids.isEmpty()) return;
    // Without a selection, or with one that is not in the list, i is -1: a delta of 1 gives 0 and
    // a delta of -1 gives -2, clamped to 0, so both open the newest chat. With three chats and the
    // last one open, a delta of 1 gives 3, clamped to 2, and that chat stays. There is no wrapping
    // around.
    const qsizetype i = selectedJid_ ? jids.indexOf(*selectedJid_) : -1;
    const qsizetype k = std::clamp<qsizetype>(i + delta, 0, jids.size() - 1);
    // Stepping leaves the focus where it is, unlike a choice from the list.
    select(jids.at(k), false);
}

// Without an open chat there is no composer to go to, so the newest conversation is opened, and
// _selectChat() focuses its composer. With no conversations at all nothing happens.
void MainScreen::_focusChatInput() {
    if (selectedJid_) {
        chatPanel_->focusComposer();
        return;
    }
    const QList<QString> jids = jidsNewestFirst();
    if (!jids.isEmpty()) _selectChat(jids.first());
}

void MainScreen::_showNewChatDialog() {
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Benutzername"));
    field->setAccessibleName(QStringLiteral("Benutzername"));
    addLeadingIcon(field, AppIcons::icon(AppIcon::Person, colors::orange), field->accessibleName());
    QPushButton* cancel = ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::ButtonStyle::Cancel, QVariant());
    // "Starten" closes the dialog only with a name in the field.
    auto* start = new QPushButton(QStringLiteral("Starten"));
    ui::AppTheme::setButtonStyle(start, ui::ButtonStyle::Text);
    ui::ModalOverlay* dialog =
        openGlassDialog(this, QStringLiteral("newChatDialog"), QStringLiteral("Neuer Chat"), field, {cancel, start});
    QPointer<ui::ModalOverlay> overlay(dialog);
    // Shared by the button and Enter. An empty name, or one of only spaces, leaves the dialog
    // open. The name is copied before done(), since the field belongs to the dialog, and the chat
    // is selected after it, so the composer's focus is asked for once the dialog has been told to
    // close.
    auto submit = [this, overlay, field] {
        const QString name = field->text().trimmed();
        if (name.isEmpty() || !overlay) return;
        overlay->done(true);
        _selectChat(name);
    };
    // With the dialog as context, both connections end with it and submit cannot run for a dialog
    // that was deleted.
    connect(start, &QPushButton::clicked, dialog, submit);
    connect(field, &QLineEdit::returnPressed, dialog, submit);
    newChatDialog_ = dialog;
    field->setFocus();
}

// The values have to match those in the constructor's entries table; one that matches none does
// nothing.
void MainScreen::runMenuEntry(const QString& value) {
    // The mood-code and real-contact pages open above the main screen, which stays beneath them.
    if (value == QLatin1String("moodcode")) router_.push(QStringLiteral("/mood-code"));
    else if (value == QLatin1String("realcontact")) router_.push(QStringLiteral("/real-contact"));
    else if (value == QLatin1String("settings")) router_.go(QStringLiteral("/settings"));
    else if (value == QLatin1String("logout")) _confirmLogout();
}

void MainScreen::_confirmLogout() {
    ui::ModalOverlay* dialog = openGlassDialog(
        this, QStringLiteral("logoutDialog"), QStringLiteral("Abmelden?"),
        ui::GlassDialog::textContent(QStringLiteral("Bist du sicher, dass du dich abmelden möchtest?")),
        {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::ButtonStyle::Cancel, QVariant()),
         ui::GlassDialog::actionButton(QStringLiteral("Abmelden"), ui::ButtonStyle::Destructive, true)});
    // The cancel button carries an invalid QVariant, which reads as false, so that answer leaves
    // the session alone. The red button carries true and starts the logout.
    connect(dialog, &ui::ModalOverlay::finished, this, [this](const QVariant& result) {
        if (result.toBool()) startDetached(_logout(), QStringLiteral("logging out"));
    });
    logoutDialog_ = dialog;
}

QCoro::Task<void> MainScreen::_logout() {
    loggingOut_ = true;
    // The progress page comes up and the remembered chat is dropped before the await, while the
    // screen is sure to exist. Nothing after the await touches a member, so the logout may take
    // this screen away.
    body_->setCurrentWidget(progress_);
    router_.mainScreenController().forget();
    SessionService& session = router_.services().get<SessionService>();
    co_await session.logout();
}

// The text is taken by value so that it lives in the coroutine: the caller passes a temporary, and
// a reference to it would dangle after the first suspension.
QCoro::Task<void> MainScreen::_onMoodCodeSearch(QString text) {
    const QString code = text.trimmed();
    if (code.isEmpty()) co_return;
    // A counter and not a flag, because the field stays usable and Enter can start another lookup
    // while one is still running.
    ++searching_;
    QPointer<MainScreen> self(this);
    ProfileService& profiles = router_.services().get<ProfileService>();
    const auto found = co_await profiles.lookupByCode(code);
    // Has to come before the counter and the field are touched, as the screen may have been closed
    // during the lookup.
    if (!self) co_return;
    --searching_;
    // A miss leaves the text in the field, where it can be corrected.
    if (!found) {
        ui::Snackbar::show(this, QStringLiteral("Mood-Code nicht gefunden"));
        co_return;
    }
    moodField_->clear();
}

}  // namespace brenvoly
