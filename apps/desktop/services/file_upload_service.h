#pragma once
// The app's one upload client: created without a server address; the composition root sets the
// server through setServerInfo and the session token after each login (setDefaultToken).
#include "shared/api/file_upload_service_base.h"

namespace brenvoly {

class FileUploadService : public FileUploadServiceBase {
public:
    explicit FileUploadService(HttpOptions options = {}) : FileUploadServiceBase(std::move(options)) {}
};

}  // namespace brenvoly
