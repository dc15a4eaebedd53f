/*
 * Fetches one keychain item, parses it as JSON and hands out its two fields, wiping the raw bytes
 * and the parsed object on the way.
 */
#include "desktop/services/secure_storage_service.h"

#include "shared/util/json_util.h"
#include "shared/util/secure_wipe.h"

namespace brenvoly {

namespace {
// A missing key and a JSON null both give none, while an empty string counts as a value. A number,
// for instance, throws.
std::optional<QString> field(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw CredentialsFormatError(std::string("Credentials field \"") + key + "\" is not a string");
    }
    return json::fromStd(it->get<std::string>());
}
}  // namespace

QCoro::Task<StoredCredentials> SecureStorageService::getCredentials() {
    std::optional<QByteArray> item = co_await keychain_.read(QLatin1String(kCredentialsItem));
    if (!item) {
        co_return StoredCredentials{};
    }
    // The item and its parsed form hold the password: both are wiped once it is taken out.
    std::optional<Json> obj = json::parseObject(std::string_view(item->constData(), std::size_t(item->size())));
    secure::wipe(*item);
    if (!obj) {
        throw CredentialsFormatError("Stored credentials are not a JSON object");
    }
    StoredCredentials credentials;
    // field() throws on a wrong type, so the parsed object has to be wiped on that path as well.
    try {
        credentials = StoredCredentials{field(*obj, "username"), field(*obj, "password")};
    } catch (...) {
        secure::wipe(*obj);
        throw;
    }
    secure::wipe(*obj);
    co_return credentials;
}

}  // namespace brenvoly
