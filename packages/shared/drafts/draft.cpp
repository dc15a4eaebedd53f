/*
 * Turns a draft into JSON without updatedAt, which travels beside the blob.
 */
#include "shared/drafts/draft.h"

namespace brenvoly {

Json Draft::toJson() const {
    Json j = Json::object();
    j["text"] = json::toStd(text);
    if (!at.isEmpty()) {
        j["at"] = json::toStd(at);
    }
    return j;
}

}  // namespace brenvoly
