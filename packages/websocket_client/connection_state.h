#pragma once
// The state of the live connection, in this order; only `authenticated` lets frames out.
#include <QMetaType>
#include <QString>

namespace brenvoly {

enum class ConnectionState {
    disconnected,
    connecting,
    authenticating,
    authenticated,
    error,
};

// "ConnectionState." + the value's name, as used in log lines.
QString toString(ConnectionState state);

}  // namespace brenvoly

Q_DECLARE_METATYPE(brenvoly::ConnectionState)
