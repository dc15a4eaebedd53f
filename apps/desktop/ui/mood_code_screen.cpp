/*
 * Shows the user's own mood code and trust level and looks up other users by code. The constructor
 * builds a fixed frame with three empty host layouts; refresh() fills the first two from
 * ProfileService, and refreshResult() fills the third from found_ and searching_. Both build a new
 * body and swap it in, so the search field outside those bodies keeps its text. Look-ups and emoji
 * changes are coroutines that guard the page with a QPointer, because it may be destroyed while
 * they wait.
 */
#include <QFontMetrics>
#include "desktop/ui/mood_code_screen.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>

#include "brenvoly_ui/common/glass_panel.h"
#include "brenvoly_ui/common/avatar_tile.h"
#include "brenvoly_ui/common/emoji_tile.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/profile_service.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/interest_chips.h"
#include "desktop/ui/screen_kit.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {
// Installs a column without margins on `panel`; the GlassPanel around it brings the 16 px padding,
// and margins here would add to that.
QVBoxLayout* panelColumn(QWidget* panel) {
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}
}  // namespace

QStringList MoodCodeScreen::pickerEmoji() {
    return {QStringLiteral("👋"), QStringLiteral("🦊"), QStringLiteral("🌸"), QStringLiteral("🔥"), QStringLiteral("💚"),
            QStringLiteral("🌟"), QStringLiteral("🎵"), QStringLiteral("🦋"), QStringLiteral("🐱"), QStringLiteral("🌙"),
            QStringLiteral("⚡"), QStringLiteral("🌈"), QStringLiteral("🍀"), QStringLiteral("💎"), QStringLiteral("🦄"),
            QStringLiteral("☀️"), QStringLiteral("🎯"), QStringLiteral("🎨"), QStringLiteral("🌊"), QStringLiteral("🍕")};
}

QString MoodCodeScreen::trustMark(std::int64_t level) {
    if (level >= 3) return QStringLiteral("🌳");
    if (level == 2) return QStringLiteral("🌿");
    return QStringLiteral("🌱");
}

// Builds what stays for the life of the page. The service is obtained together with a callback to
// refresh(), which therefore has to cope with being run again at later times.
MoodCodeScreen::MoodCodeScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      profiles_(router.services().watch<ProfileService>(this, [this] { refresh(); })),
      ownHost_(new QVBoxLayout),
      trustHost_(new QVBoxLayout),
      resultHost_(new QVBoxLayout),
      search_(new QLineEdit),
      searchButton_(new QPushButton),
      searchError_(ui::makeLabel(QString(), ui::AppTheme::bodySmall().withColor(colors::red), true)) {
    setObjectName(QStringLiteral("moodCodeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Mood-Code"), [this] { leavePage(router_); }).bar);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* own = new QWidget;
    auto* ownColumn = panelColumn(own);
    ownColumn->addWidget(ui::makeLabel(QStringLiteral("Dein Mood-Code"), ui::AppTheme::labelLarge()));
    // The host layouts were created without a parent; adding them here gives them one and fixes
    // the place where later bodies appear.
    ownColumn->addLayout(ownHost_);
    column->addWidget(new ui::GlassPanel(own, {.innerSpacing = QMargins(16, 16, 16, 16)}));

    auto* trust = new QWidget;
    auto* trustColumn = panelColumn(trust);
    auto* trustHeading = ui::makeLabel(QStringLiteral("✔ VERTRAUENSSTUFE"), ui::AppTheme::labelLarge().withColor(colors::green));
    trustColumn->addWidget(trustHeading);
    trustColumn->addLayout(trustHost_);
    column->addWidget(new ui::GlassPanel(trust, {.borderColor = QColor::fromRgba(colors::orange), .innerSpacing = QMargins(16, 16, 16, 16)}));

    auto* searchPanel = new QWidget;
    auto* searchColumn = panelColumn(searchPanel);
    searchColumn->addWidget(ui::makeLabel(QStringLiteral("NUTZER SUCHEN"), ui::AppTheme::labelLarge()));
    auto* searchRow = new QHBoxLayout;
    search_->setObjectName(QStringLiteral("moodSearchField"));
    search_->setPlaceholderText(QStringLiteral("Mood-Code eingeben..."));
    // Set before addLeadingIcon, which is given the accessible name read back from the field.
    search_->setAccessibleName(QStringLiteral("Mood-Code eingeben..."));
    addLeadingIcon(search_, ui::AppIcons::icon(ui::AppIcon::Search, colors::orange), search_->accessibleName());
    // Never narrower than its hint (with the icon and the inputs' padding), so the hint is not cut.
    search_->setMinimumWidth(QFontMetrics(search_->font()).horizontalAdvance(search_->placeholderText()) + 24 + 16 + 2 * 16 + 4);
    searchRow->addWidget(search_, 1);
    ui::AppTheme::setButtonStyle(searchButton_, ui::ButtonStyle::Filled);
    searchButton_->setMinimumHeight(40);
    searchRow->addWidget(searchButton_);
    searchColumn->addLayout(searchRow);
    searchError_->setObjectName(QStringLiteral("moodSearchError"));
    searchColumn->addWidget(searchError_);
    searchColumn->addLayout(resultHost_);
    column->addWidget(new ui::GlassPanel(searchPanel, {.innerSpacing = QMargins(16, 16, 16, 16)}));
    column->addStretch();
    layout->addWidget(makeScrollPage(content), 1);

    // Enter and the button start the same look-up. A slot cannot await, so the task is started
    // detached. Enter stays active during a search while the button is disabled.
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { startDetached(_searchByCode(search_->text()), QStringLiteral("looking up a mood code")); });
    connect(searchButton_, &QPushButton::clicked, this,
            [this] { startDetached(_searchByCode(search_->text()), QStringLiteral("looking up a mood code")); });
    // Fills the hosts at once from what is already known, so the page shows "Laden..." rather than
    // a gap when there is no code yet.
    refresh();
    refreshResult();
    // After the first frame: load the own code and trust level unless the code is known.
    QTimer::singleShot(0, this, [this] {
        // The code is tested when the timer fires, not when the page is built. With the page as
        // its context, the timer does nothing once the page is gone.
        if (!profiles_.moodCode()) startDetached(profiles_.loadAllProfileData(), QStringLiteral("loading the profile data"));
    });
}

QWidget* MoodCodeScreen::interestChips(const QStringList& interests) {
    const QString chipCss = QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 2px 8px; }")
                                .arg(ui::cssRgb(colors::orange), ui::cssColor(ui::withOpacity(colors::orange, 0.12)));
    return new InterestChips(interests, interests.size(), [&chipCss](const QString& interest) {
        auto* chip = ui::makeLabel(interest, ui::AppTheme::labelSmall().withColor(colors::orange));
        chip->setStyleSheet(chipCss);
        return chip;
    });
}

// Rebuilds the own-code and trust bodies from the service's present values. The pointers are
// cleared first because their widgets belong to the body about to be replaced; while the code is
// loading they stay null, and so do the accessors that return them.
void MoodCodeScreen::refresh() {
    copy_ = nullptr;
    emoji_ = nullptr;
    ownCode_ = nullptr;
    qr_ = nullptr;
    auto* own = new QWidget;
    auto* ownColumn = panelColumn(own);
    const QString full = profiles_.fullMoodCode();
    if (!profiles_.moodCode()) {
        auto* loading = ui::makeLabel(QStringLiteral("Laden..."), ui::AppTheme::bodyMedium().withColor(colors::grey));
        loading->setObjectName(QStringLiteral("moodLoading"));
        ownColumn->addWidget(loading);
    } else {
        ownCode_ = ui::makeLabel(full, ui::AppTheme::headlineMedium().withColor(colors::cyan).withWeight(QFont::Bold));
        ownCode_->setObjectName(QStringLiteral("ownMoodCode"));
        ownCode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ownColumn->addWidget(ownCode_, 0, Qt::AlignHCenter);
        // The QR code gets the same string as the label, and the copy button reads it from the
        // same service call.
        qr_ = new ui::QrCodeView(full, ui::QrCodeView::Options{180, 10, Qt::black});
        ownColumn->addWidget(qr_, 0, Qt::AlignHCenter);
        auto* buttons = new QHBoxLayout;
        copy_ = new QPushButton(QStringLiteral("⧉  Code kopieren"));
        copy_->setAccessibleName(QStringLiteral("Code kopieren"));
        ui::AppTheme::setButtonStyle(copy_, ui::ButtonStyle::Filled);
        emoji_ = new QPushButton(profiles_.moodEmoji() + QStringLiteral("  Emoji ändern"));
        emoji_->setAccessibleName(QStringLiteral("Emoji ändern"));
        // The button shows the emoji it changes: read it out with the button.
        emoji_->setAccessibleDescription(QStringLiteral("Aktuelles Emoji: %1").arg(profiles_.moodEmoji()));
        ui::AppTheme::setButtonStyle(emoji_, ui::ButtonStyle::Outlined);
        for (QPushButton* b : {copy_, emoji_}) {
            b->setMinimumHeight(40);
            buttons->addWidget(b);
        }
        connect(copy_, &QPushButton::clicked, this, [this] { _copyMoodCode(); });
        connect(emoji_, &QPushButton::clicked, this, [this] { _showEmojiPicker(); });
        ownColumn->addLayout(buttons);
    }
    // The new body is complete before it takes the old one's place, so there is no half-built
    // state in the host.
    replaceWidget(ownHost_, ownBody_, own);
    // The own code's buttons stand above the search: Tab reaches them first.
    if (copy_ && emoji_) {
        // The buttons are new after each refresh, so the chain must be set again. Each call links
        // one pair, and the calls have to follow the chain: copy, emoji, search field, search
        // button.
        QWidget::setTabOrder(copy_, emoji_);
        QWidget::setTabOrder(emoji_, search_);
        QWidget::setTabOrder(search_, searchButton_);
    }

    // This part does not wait for the mood code: level, label and emoji are drawn even while the
    // panel above says "Laden...".
    auto* trust = new QWidget;
    auto* row = new QHBoxLayout(trust);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(ui::makeLabel(profiles_.trustEmoji(), ui::AppTheme::headlineLarge().withSize(36)));
    auto* texts = new QVBoxLayout;
    auto* level = ui::makeLabel(QStringLiteral("Stufe %1").arg(profiles_.trustLevel()), ui::AppTheme::labelLarge());
    level->setObjectName(QStringLiteral("trustLevel"));
    texts->addWidget(level);
    texts->addWidget(ui::makeLabel(profiles_.trustLabel(), ui::AppTheme::bodySmall()));
    row->addLayout(texts, 1);
    // Without real contacts the count is left out instead of showing a zero.
    if (profiles_.realContactCount() > 0) {
        auto* count = ui::makeLabel(QStringLiteral("%1 reale Kontakte").arg(profiles_.realContactCount()),
                                      ui::AppTheme::bodyMedium().withColor(colors::cyan));
        count->setObjectName(QStringLiteral("trustRealContacts"));
        row->addWidget(count);
    }
    replaceWidget(trustHost_, trustBody_, trust);
}

// Brings the search button, the error line and the result card in step with found_ and searching_.
// Callers change those two and the error text first and call this last.
void MoodCodeScreen::refreshResult() {
    searchButton_->setText(searching() ? busyGlyph() : QStringLiteral("Suchen"));
    // The busy glyph may replace the visible word, so the spoken name is set separately and stays
    // the same.
    searchButton_->setAccessibleName(QStringLiteral("Suchen"));
    searchButton_->setEnabled(!searching());
    // An error text survives only when no search is running and nothing was found; in the other
    // cases it is emptied, and the next line hides the empty label.
    searchError_->setText(found_ || searching() ? QString() : searchError_->text());
    searchError_->setVisible(!searchError_->text().isEmpty());
    chat_ = nullptr;
    QWidget* card = nullptr;
    if (found_) {
        // A copy, so the card is built from one consistent profile.
        const UserProfile profile = *found_;
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        ui::AvatarTile::Options avatar;
        avatar.size = 40;
        avatar.name = profile.username;
        avatar.background = ui::withOpacity(colors::orange, 0.15);
        row->addWidget(new ui::AvatarTile(avatar), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* nameLine = new QHBoxLayout;
        auto* name = ui::makeLabel(profile.username, ui::AppTheme::labelLarge());
        name->setObjectName(QStringLiteral("foundName"));
        nameLine->addWidget(name);
        // The level is optional: a level of 0 still gets the lowest mark, while a profile without
        // a level gets none.
        if (profile.trustLevel) {
            auto* mark = ui::makeLabel(trustMark(*profile.trustLevel), ui::AppTheme::bodyMedium());
            mark->setObjectName(QStringLiteral("foundTrustMark"));
            mark->setToolTip(ui::plainToolTip(QStringLiteral("Stufe %1: %2").arg(*profile.trustLevel).arg(profile.trustLabel.value_or(QString()))));
            nameLine->addWidget(mark);
        }
        nameLine->addStretch();
        texts->addLayout(nameLine);
        if (profile.moodCode) {
            auto* code = ui::makeLabel(profile.fullMoodCode(), ui::AppTheme::bodyMedium().withColor(colors::cyan));
            code->setObjectName(QStringLiteral("foundMoodCode"));
            texts->addWidget(code);
        }
        if (!profile.interests.isEmpty()) {
            texts->addWidget(ui::makeLabel(QStringLiteral("Interessen:"), ui::AppTheme::labelMedium()));
            texts->addWidget(interestChips(profile.interests));
        }
        row->addLayout(texts, 1);
        chat_ = new QPushButton(QStringLiteral("Chat"));
        chat_->setObjectName(QStringLiteral("foundChat"));
        ui::AppTheme::setButtonStyle(chat_, ui::ButtonStyle::Filled);
        // An answer without a user name names nobody to chat with.
        chat_->setEnabled(!profile.username.isEmpty());
        // The name is captured by value because the next search resets found_ while this card may
        // still be on screen. The conversation is selected before the page is left, so the choice
        // is already made when the page goes.
        connect(chat_, &QPushButton::clicked, this, [this, user = profile.username] {
            router_.mainScreenController().selectConversation(user);
            leavePage(router_);
        });
        row->addWidget(chat_, 0, Qt::AlignTop);
        card = new ui::GlassPanel(body, {.borderColor = ui::withOpacity(colors::green, 0.4), .innerSpacing = QMargins(12, 12, 12, 12)});
    }
    // Without a found profile `card` is still null here, so an earlier result does not stay beside
    // a new search or an error.
    replaceWidget(resultHost_, result_, card);
}

// Looks up one code and shows the outcome. The page is refreshed twice: before the wait for the
// busy state and after it for the card or the error.
QCoro::Task<void> MoodCodeScreen::_searchByCode(QString text) {
    const QString code = text.trimmed();
    // Blank input returns before any state changes, so an earlier result stays visible.
    if (code.isEmpty()) co_return;
    QPointer<MoodCodeScreen> self(this);
    // A count and not a flag, since Enter can start a second look-up during the first. With two
    // running it goes from 2 to 1, which still shows as busy, and only 0 frees the button.
    ++searching_;
    found_.reset();
    searchError_->clear();
    refreshResult();
    const std::optional<UserProfile> profile = co_await profiles_.lookupByCode(code);
    // The page may have been destroyed during the wait; no member may be touched before this test.
    if (!self) co_return;
    // Must come before refreshResult(), which would otherwise still see a running search and wipe
    // the error set below. For a single failed look-up the count is 0 and found_ is empty, so the
    // text stays.
    --searching_;
    found_ = profile;
    searchError_->setText(profile ? QString() : QStringLiteral("Kein Nutzer mit diesem Code gefunden"));
    refreshResult();
}

void MoodCodeScreen::_copyMoodCode() {
    const QString full = profiles_.fullMoodCode();
    // While no code is loaded there is nothing to copy, and no message appears.
    if (full.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(full);
    ui::Snackbar::show(this, QStringLiteral("Mood-Code kopiert: ") + full, ui::Snackbar::kLong, colors::green);
}

// Opens the picker and returns at once. A tap on a tile does not close the dialog itself;
// chooseEmoji() does so when the service has answered.
void MoodCodeScreen::_showEmojiPicker() {
    auto* grid = new QWidget;
    // Wide enough for a row of five: 5 tiles of 56 px and 4 gaps of 8 px make 312 px.
    grid->setFixedWidth(320);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    const QStringList emoji = pickerEmoji();
    for (int i = 0; i < emoji.size(); ++i) {
        // If the present emoji is not among the choices, no tile is highlighted.
        const bool current = emoji.at(i) == profiles_.moodEmoji();
        auto* tile = new ui::EmojiTile(emoji.at(i), {.size = 56,
                                                     .emojiSize = 28,
                                                     .radius = 10,
                                                     .fill = current ? ui::withOpacity(colors::orange, 0.15) : QColor::fromRgba(colors::deepFill),
                                                     .border = QColor::fromRgba(current ? colors::orange : colors::border)});
        tile->setObjectName(QStringLiteral("emojiTile"));
        tile->setProperty("current", current);
        connect(tile, &QPushButton::clicked, this,
                [this, e = emoji.at(i)] { startDetached(chooseEmoji(e), QStringLiteral("changing the mood emoji")); });
        // Five per row: index 7 lands in row 1, column 2, and the 20 emoji fill four rows.
        cells->addWidget(tile, i / 5, i % 5);
    }
    auto* dialog = new ui::GlassDialog(QStringLiteral("Emoji wählen"), grid,
                                       {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::GlassDialog::cancelButtonStyle(), false)});
    dialog->setObjectName(QStringLiteral("emojiDialog"));
    // Stored before the dialog opens, so chooseEmoji() can find it. The QPointer turns null by
    // itself when the dialog is destroyed.
    emojiDialog_ = dialog;
    // The values are passed as parameters and not captured: parameters are kept in the coroutine's
    // frame, whereas captures would be lost with the temporary lambda at the end of this
    // statement.
    startDetached([](QPointer<MoodCodeScreen> self, ui::GlassDialog* d) -> QCoro::Task<void> {
        co_await ui::GlassDialog::open(self, d);
    }(QPointer<MoodCodeScreen>(this), dialog), QStringLiteral("showing the emoji picker"));
}

// Sends the choice to the service and then closes the picker. The emoji is taken by value, so it
// outlives the tile whose handler passed it.
QCoro::Task<void> MoodCodeScreen::chooseEmoji(QString emoji) {
    QPointer<MoodCodeScreen> self(this);
    // Remembered before the wait, so the dialog closed afterwards is the one the tap came from,
    // and it can be reached even if the page is gone.
    QPointer<QWidget> dialog = emojiDialog_;
    const bool ok = co_await profiles_.updateMoodEmoji(emoji);
    // The picker closes on failure as well as on success; if the user cancelled it in the meantime
    // and it is destroyed, this is skipped. The empty variant carries no choice, as the opener
    // ignores the result.
    if (dialog) {
        if (ui::ModalOverlay* overlay = ui::ModalOverlay::of(dialog)) overlay->done(QVariant());
    }
    // The message needs the page as its parent, so a failure that arrives after the page has gone
    // stays silent.
    if (!ok && self) ui::Snackbar::show(self, QStringLiteral("Fehler beim Ändern"));
}

}  // namespace brenvoly
