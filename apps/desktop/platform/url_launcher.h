#pragma once
// Opening an address with the system's default handler (a browser, a viewer).
#include <QUrl>

namespace brenvoly {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // Whether the system has a handler for the address.
    virtual bool canLaunch(const QUrl& url) = 0;
    // Hands the address to that handler; false when it could not.
    virtual bool launch(const QUrl& url) = 0;
};

}  // namespace brenvoly
