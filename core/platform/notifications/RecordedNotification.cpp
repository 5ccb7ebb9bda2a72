#include "platform/notifications/RecordedNotification.hpp"

#include <memory>
#include <plist/plist.h>
#include <stdexcept>

namespace quillmark {

namespace {

// libplist takes NUL-terminated texts; a D-Bus string holds no NUL, so nothing is cut here.
plist_t textNode(const std::string& text) {
    return plist_new_string(text.c_str());
}

} // namespace

std::vector<std::uint8_t> RecordedNotification::payload() const {
    const std::unique_ptr<void, void (*)(plist_t)> root(plist_new_dict(), plist_free);
    plist_dict_set_item(root.get(), "app", textNode(appName));
    plist_t request = plist_new_dict();
    plist_dict_set_item(request, "titl", textNode(title));
    plist_dict_set_item(request, "body", textNode(body));
    plist_dict_set_item(root.get(), "req", request);

    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (bytes == nullptr) {
        throw std::runtime_error("the payload could not be written as a property list");
    }
    std::vector<std::uint8_t> result(reinterpret_cast<const std::uint8_t*>(bytes),
                                     reinterpret_cast<const std::uint8_t*>(bytes) + length);
    plist_to_bin_free(bytes);
    return result;
}

} // namespace quillmark
