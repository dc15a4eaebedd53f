#include "feature_world.h"

#include <QVBoxLayout>

namespace brenvoly::testing {

namespace {
HttpOptions httpFor(const TestServer& server) {
    HttpOptions options;
    options.tls = server.clientTlsConfiguration();
    options.timeout = TestServer::kClientRequestTimeout;
    return options;
}
}  // namespace

FeatureWorld::FeatureWorld(TestServer& server, TestRestApi&, const QString& userName, QWidget* parent)
    : user(userName),
      profiles([this] { return std::optional<QString>(token); }, httpFor(server)),
      realContacts([this] { return std::optional<QString>(token); }, httpFor(server)),
      server_(server) {
    if (!server_.hasAccount(user)) server_.addAccount(user, QStringLiteral("pw-") + user);
    token = server_.issueToken(user);
    settings.host = server_.host();
    settings.port = server_.port();
    settings.tls = server_.clientTlsConfiguration();
    settings.requestTimeout = TestServer::kClientRequestTimeout;
    profiles.setServerInfo(settings.host, settings.port);
    realContacts.setServerInfo(settings.host, settings.port);
    personas.switchPersona(QStringLiteral("arbeit"));
    personas.attachSessionService(&session);
    picker = std::make_shared<QtPhotoPicker>([this]() -> QCoro::Task<std::optional<QString>> { co_return chosenFile; });

    services_.providePlain(&session);
    services_.providePlain(&personas);
    services_.providePlain(&calendar);
    services_.provideWithChanges(&profiles);
    services_.provideWithChanges(&realContacts);
    services_.providePlain(&settings);
    services_.providePlain(static_cast<PhotoPicker*>(picker.get()));
    services_.providePlain(static_cast<ShareSheet*>(&share));
    services_.providePlain(static_cast<CameraChannel*>(&camera));
    services_.setLoginState(true);
    services_.setCurrentUser(user);

    window_ = new QWidget(parent);
    window_->resize(1200, 800);
    // A parent that deletes the window first leaves nothing for the destructor to delete.
    QObject::connect(window_, &QObject::destroyed, [this] { window_ = nullptr; });
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    router_ = new AppRouter(services_, window_);
    layout->addWidget(router_);
    // Logged in on a neutral page: the redirect then leaves it alone (the main screen would need
    // the chat stack, which this world does not have).
    router_->pushPage(new QWidget, QStringLiteral("/calendar"));
    router_->setAuthenticated(true);
}

FeatureWorld::~FeatureWorld() {
    // The pages go before the services they read (unless their parent took them already).
    delete window_.data();
}

SupportEndpoint FeatureWorld::supportEndpoint() const {
    SupportEndpoint endpoint;
    endpoint.baseUrl = QStringLiteral("https://%1:%2").arg(settings.host).arg(settings.port);
    endpoint.token = token;
    endpoint.http = settings.http();
    return endpoint;
}

QWidget* FeatureWorld::go(const QString& path) {
    router_->go(path);
    return router_->currentPage();
}

}  // namespace brenvoly::testing
