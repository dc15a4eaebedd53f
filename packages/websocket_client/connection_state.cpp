#include "websocket_client/connection_state.h"
