#pragma once
// One signed-in user's feature screens against the loopback test server, without the chat stack:
// the REST-backed services (profile, real contacts) with a token the server issued, the in-memory
// services (personas, calendar), the photo picker, the share sheet, an optional camera channel,
// and a route table over them in a window of its own. Used by the screen tests and the gallery.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/config/server_settings.h"
#include "desktop/platform/camera_channel.h"
#include "desktop/platform/photo_picker.h"
#include "desktop/platform/share_sheet.h"
#include "desktop/services/calendar_service.h"
#include "desktop/services/persona_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/real_contact_service.h"
#include "desktop/services/session_service.h"
#include "shared/api/support_api.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"

namespace brenvoly::testing {

// A camera channel whose answer the test chooses: a path, null, a platform error or a plain failure.
class FakeCameraChannel : public CameraChannel {
public:
    std::function<QVariant()> answer = [] { return QVariant(); };
    QList<std::pair<QString, QVariantMap>> calls;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override {
        calls.append({method, arguments});
        co_return answer();
    }
};

class FeatureWorld {
public:
    // `user` gets an account and a token on `server` (whose REST routes `rest` serves).
    FeatureWorld(TestServer& server, TestRestApi& rest, const QString& user, QWidget* parent = nullptr);
    ~FeatureWorld();

    QWidget& window() { return *window_; }
    AppRouter& router() { return *router_; }
    AppServices& services() { return services_; }
    SupportEndpoint supportEndpoint() const;
    // Shows `path` (logged in) and answers the shown page.
    QWidget* go(const QString& path);

    const QString user;
    QString token;
    ServerSettings settings;
    SessionService session;
    ProfileService profiles;
    RealContactService realContacts;
    PersonaService personas;
    CalendarService calendar;
    FakeCameraChannel camera;
    // What the gallery's file dialog answers.
    std::optional<QString> chosenFile;
    std::shared_ptr<QtPhotoPicker> picker;
    ClipboardShareSheet share;

private:
    TestServer& server_;
    AppServices services_;
    QPointer<QWidget> window_;
    AppRouter* router_ = nullptr;
};

}  // namespace brenvoly::testing
