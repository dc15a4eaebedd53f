#pragma once
#include "shared/util/json_util.h"

namespace brenvoly {

// The answer of one REST call: the HTTP status (0 when nothing was sent) and the body when it is
// a JSON object (otherwise an empty object).
struct ApiResponse {
    int statusCode = 0;
    Json json = Json::object();

    // Builds the answer from a raw status and body.
    static ApiResponse from(int statusCode, const QByteArray& body);
};

}  // namespace brenvoly
