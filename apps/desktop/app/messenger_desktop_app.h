#pragma once
// The root view of the App and its composition root: creates every long-lived service in a fixed
// order, provides them to the screens by type, starts and ends a user's session in the chat
// engine on each login and logout, hosts the route table and disposes the services in order.
// Until the services stand it shows "LOADING...".
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/ui/app_options.h"
#include "desktop/ui/app_services.h"

namespace brenvoly {

class AppRouter;
class AudioPlayerFactory;
class AudioRecordingService;
class CameraChannel;
class CalendarService;
class ChatProvider;
class ConversationFlagsService;
class DesktopNotificationService;
class NotificationListener;
class WebRtcService;
class EncryptionService;
class FileUploadService;
class MessageRecallService;
class ParentalControlService;
class PasswordService;
class PersonaService;
class PhotoPicker;
class PluginRegistry;
class PreferencesService;
class PreKeyService;
class ProfileService;
class RealContactService;
class SecureStorageService;
class SessionService;
class ShareSheet;
class VerificationService;
class WebSocketBridgeService;
class WindowManagerServiceImpl;

class MessengerDesktopApp : public QWidget {
    Q_OBJECT
public:
    // Takes the five services of the start-up, in this order.
    MessengerDesktopApp(std::unique_ptr<WindowManagerServiceImpl> windowService,
                        std::unique_ptr<DesktopNotificationService> notificationService,
                        std::unique_ptr<EncryptionService> encryptionService,
                        std::unique_ptr<PreKeyService> preKeyService,
                        std::unique_ptr<WebSocketBridgeService> bridge, PluginRegistry& platform,
                        AppOptions options, QWidget* parent = nullptr);
    ~MessengerDesktopApp() override;

    // Starts the service creation (once, not awaited).
    void start();

    bool ready() const { return ready_; }
    bool loggedIn() const { return loggedIn_; }
    const std::optional<QString>& lastAuthenticatedUser() const { return lastAuthenticatedUser_; }
    AppServices& services() { return *services_; }
    // The route table (null before ready).
    AppRouter* router() const { return router_; }
    WindowManagerServiceImpl& windowService() { return *windowService_; }
    // The call service; none while the services are not up or the platform has no WebRTC stack.
    WebRtcService* webRtcService() const { return _webRtcService.get(); }
    const AppOptions& options() const { return options_; }

signals:
    void readyChanged();
    // One per-login start ended (successfully or not) for the user.
    void loginSetUpFinished(const QString& userName, bool complete);

private:
    QCoro::Task<void> _initializeServices();
    QCoro::Task<void> _onAuthenticated(QString userName);
    QCoro::Task<void> onLoginState(bool loggedIn);
    void _wireNotifications();
    void onLifecycle(Qt::ApplicationState state);
    void showRoutedApp();
    void dispose();
    template <class T>
    static void setOnce(std::unique_ptr<T>& field, std::unique_ptr<T> value);

    // Handed in by the start-up.
    std::unique_ptr<WindowManagerServiceImpl> windowService_;
    std::unique_ptr<DesktopNotificationService> notificationService_;
    std::unique_ptr<NotificationListener> notificationListener_;
    std::unique_ptr<EncryptionService> encryptionService_;
    std::unique_ptr<PreKeyService> preKeyService_;
    std::unique_ptr<WebSocketBridgeService> bridge_;
    PluginRegistry& platform_;
    AppOptions options_;

    // Created here, each exactly once.
    std::unique_ptr<SecureStorageService> _secureStorageService;
    std::unique_ptr<SessionService> _sessionService;
    std::unique_ptr<MessageRecallService> _messageRecallService;
    std::unique_ptr<FileUploadService> _fileUploadService;
    std::unique_ptr<AudioRecordingService> _audioRecordingService;
    std::unique_ptr<ChatProvider> _chatProvider;
    std::unique_ptr<ProfileService> _profileService;
    std::unique_ptr<RealContactService> _realContactService;
    std::unique_ptr<ParentalControlService> _parentalControlService;
    std::unique_ptr<VerificationService> _verificationService;
    std::unique_ptr<PreferencesService> _preferencesService;
    std::unique_ptr<ConversationFlagsService> _conversationFlagsService;
    std::unique_ptr<PersonaService> _personaService;
    std::unique_ptr<CalendarService> _calendarService;
    std::unique_ptr<PasswordService> _passwordService;
    std::unique_ptr<WebRtcService> _webRtcService;
    // Platform pieces the feature screens use (the platform's, else this platform's defaults).
    std::shared_ptr<PhotoPicker> photoPicker_;
    std::shared_ptr<ShareSheet> shareSheet_;
    std::shared_ptr<AudioPlayerFactory> audioPlayers_;
    std::shared_ptr<CameraChannel> cameraChannel_;

    AppServices* services_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    AppRouter* router_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    bool loggedIn_ = false;
    bool disposed_ = false;
    std::optional<QString> lastAuthenticatedUser_;
    Qt::ApplicationState lifecycle_ = Qt::ApplicationActive;
    QMetaObject::Connection lifecycleSubscription_;
    QMetaObject::Connection notificationSubscription_;
};

}  // namespace brenvoly
