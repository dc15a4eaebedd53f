#include "websocket_client/connect_attempt.h"
