#pragma once
// The server's answer to a file upload.
#include <QString>
#include <cstdint>

#include "shared/util/json_util.h"

namespace brenvoly {

struct FileUploadResult {
    QString url;
    QString fileName;
    std::int64_t fileSize = 0;
    QString fileType;

    // "fileSize" may be any JSON number and is cut to a whole number; other wrong types throw
    // JsonTypeError.
    static FileUploadResult fromJson(const Json& json);
};

}  // namespace brenvoly
