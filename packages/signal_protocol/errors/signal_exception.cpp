#include "signal_protocol/errors/signal_exception.h"
