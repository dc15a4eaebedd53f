#include "generated_plugin_registrant.h"

#include <memory>

#include "desktop/platform/gst_webrtc_platform.h"
#include "desktop/platform/audio_player.h"
#include "desktop/platform/audio_recorder.h"
#include "desktop/platform/package_info.h"
#include "desktop/platform/sqlite_access.h"
#include "desktop/platform/dbus_desktop_notifier.h"
#include "desktop/platform/microphone_permission.h"
#include "desktop/platform/photo_picker.h"
#include "desktop/platform/plugin_registry.h"
#include "desktop/platform/qt_display_metrics.h"
#include "desktop/platform/qt_tray_icon.h"
#include "desktop/platform/qt_window_control.h"
#include "desktop/platform/settings_preferences_store.h"
#include "desktop/platform/share_sheet.h"
#include "desktop/platform/standard_app_directories.h"
#include "desktop/platform/system_keychain.h"
#include "desktop/platform/qt_file_picker.h"
#include "desktop/platform/qt_url_launcher.h"

namespace brenvoly {

void registerGeneratedPlugins(PluginRegistry& registry, QWidget* window) {
    // 1 audio playback: call tones.
    registry.registrarFor(QStringLiteral("audio_players"))
        .provide<AudioPlayerFactory>(std::make_shared<QtAudioPlayerFactory>());
    // 2 file open dialogs: the chat panel's pickers and the profile screen's picture picker (its
    // camera goes through "messenger/camera").
    PluginRegistrar fileSelector = registry.registrarFor(QStringLiteral("file_selector"));
    fileSelector.provide<FilePicker>(std::make_shared<QtFilePicker>(window));
    fileSelector.provide<PhotoPicker>(std::make_shared<QtPhotoPicker>());
    // 3 keychain storage.
    registry.registrarFor(QStringLiteral("keychain")).provide<Keychain>(std::make_shared<SystemKeychain>());
    // 4 WebRTC stack (calls come with it).
    registry.registrarFor(QStringLiteral("webrtc")).provide<WebRtcPlatform>(std::make_shared<GstWebRtcPlatform>());
    // 5 desktop notifications.
    registry.registrarFor(QStringLiteral("desktop_notifications"))
        .provide<DesktopNotifier>(std::make_shared<DbusDesktopNotifier>());
    // 6 application package information (not called by the App).
    registry.registrarFor(QStringLiteral("package_info")).provide<PackageInfoSource>(std::make_shared<BuildPackageInfo>());
    // 7 application directories.
    auto directories = std::make_shared<StandardAppDirectories>();
    registry.registrarFor(QStringLiteral("app_directories")).provide<AppDirectories>(directories);
    // 8 audio recording and the microphone permission.
    {
        PluginRegistrar recorder = registry.registrarFor(QStringLiteral("audio_recorder"));
        recorder.provide<AudioRecorder>(std::make_shared<QtAudioRecorder>());
        recorder.provide<MicrophonePermission>(std::make_shared<SystemMicrophonePermission>());
    }
    // 9 display metrics and pointer position.
    registry.registrarFor(QStringLiteral("screen_metrics")).provide<DisplayMetrics>(std::make_shared<QtDisplayMetrics>());
    // 10 system share sheet.
    registry.registrarFor(QStringLiteral("share")).provide<ShareSheet>(std::make_shared<ClipboardShareSheet>());
    // 11 key-value preferences store.
    registry.registrarFor(QStringLiteral("preferences"))
        .provide<PreferencesStore>(std::make_shared<SettingsPreferencesStore>());
    // 12, 13 SQLite database access and library (linked into the App).
    registry.registrarFor(QStringLiteral("sqlite_database"))
        .provide<SqliteDatabaseAccess>(std::make_shared<AppSupportDatabaseAccess>(directories));
    registry.registrarFor(QStringLiteral("sqlite_library")).provide<SqliteLibrary>(std::make_shared<LinkedSqliteLibrary>());
    // 14 status-bar (tray) icon.
    registry.registrarFor(QStringLiteral("tray")).provide<TrayIcon>(std::make_shared<QtTrayIcon>());
    // 15 opening addresses with the system's default handler.
    registry.registrarFor(QStringLiteral("url_launcher")).provide<UrlLauncher>(std::make_shared<QtUrlLauncher>());
    // 16 window control.
    registry.registrarFor(QStringLiteral("window_manager"))
        .provide<WindowControl>(std::make_shared<QtWindowControl>(window));
}

}  // namespace brenvoly
