/*
 * Reads an upload answer field by field into a plain struct, after checking that it is a JSON
 * object.
 */
#include "shared/models/file_upload_result.h"

#include "shared/util/strict_json.h"

namespace brenvoly {

FileUploadResult FileUploadResult::fromJson(const Json& json) {
    strict::requireObject(json, "upload answer");
    FileUploadResult r;
    r.url = strict::text(json, "url", QString());
    r.fileName = strict::text(json, "fileName", QString());
    // With no number to read the size becomes 0; 1234.9 becomes 1234.
    r.fileSize = strict::optNumberTruncated(json, "fileSize").value_or(0);
    r.fileType = strict::text(json, "fileType", QString());
    return r;
}

}  // namespace brenvoly
