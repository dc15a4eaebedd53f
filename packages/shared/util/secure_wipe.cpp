#include "shared/util/secure_wipe.h"

#include <openssl/crypto.h>
#include <vector>

namespace brenvoly::secure {

void wipe(QByteArray& bytes) noexcept {
    if (bytes.isDetached() && !bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes = QByteArray();
}

void wipe(QString& text) noexcept {
    if (text.isDetached() && !text.isEmpty()) {
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text = QString();
}

void wipe(std::string& text) noexcept {
    // The whole capacity: a longer value held before may have left bytes behind the end.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

void wipe(Json& value) {
    // With a stack of its own: a value's depth never decides how deep this recurses.
    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
        Json* v = pending.back();
        pending.pop_back();
        if (v->is_string()) {
            wipe(v->get_ref<std::string&>());
        } else if (v->is_structured()) {
            for (Json& child : *v) {
                pending.push_back(&child);
            }
        }
    }
    value = nullptr;
}

}  // namespace brenvoly::secure
