#include "intake/NotificationPlistParser.hpp"

#include "intake/BinaryPropertyList.hpp"
#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <plist/plist.h>
#include <span>
#include <string>

namespace quillmark {

namespace {

// The texts as the payload holds them, before trimming and fallbacks.
struct PayloadTexts {
    std::string app;
    std::string title;
    std::string subtitle;
    std::string body;
};

// Binary payloads are read in place: libplist copies an object once for every reference to it and
// refuses a dictionary with a key that is not text as a whole.
std::optional<PayloadTexts> binaryTexts(std::span<const std::uint8_t> bytes) {
    const auto list = BinaryPropertyList::open(bytes);
    if (!list) {
        return std::nullopt;
    }
    auto textAt = [&](std::optional<BinaryPropertyList::Reference> dictionary, std::string_view key) {
        const auto value = dictionary ? list->value(*dictionary, key) : std::nullopt;
        return value ? list->text(*value).value_or(std::string()) : std::string();
    };
    const auto request = list->value(list->top(), "req");
    return PayloadTexts{textAt(list->top(), "app"), textAt(request, "titl"), textAt(request, "subt"),
                        textAt(request, "body")};
}

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// The value under `key` when `dictionary` is a dictionary; anything else reads as an empty one.
plist_t dictionaryItem(plist_t dictionary, const char* key) {
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) {
        return nullptr;
    }
    return plist_dict_get_item(dictionary, key);
}

std::string textValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        return {};
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // libplist hands string bytes over unchecked.
    return text != nullptr ? repairingUTF8(std::string_view(text, static_cast<std::size_t>(length)))
                           : std::string();
}

// XML cannot share objects, so libplist reads it as a tree of the payload's own size.
std::optional<PayloadTexts> xmlTexts(std::span<const std::uint8_t> bytes) {
    plist_t parsed = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                      &parsed);
    if (parsed == nullptr) {
        return std::nullopt;
    }
    const PlistNode root(parsed);
    plist_t request = dictionaryItem(parsed, "req");
    return PayloadTexts{textValue(dictionaryItem(parsed, "app")), textValue(dictionaryItem(request, "titl")),
                        textValue(dictionaryItem(request, "subt")), textValue(dictionaryItem(request, "body"))};
}

bool isBinary(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view prefix = "bplist";
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

} // namespace

std::optional<NotificationPayload> NotificationPlistParser::parse(const NotificationDatabaseRecord& record) {
    const std::span<const std::uint8_t> bytes = record.plistData;
    if (bytes.empty() || bytes.size() > maximumPayloadBytes) {
        return std::nullopt;
    }
    const auto texts = isBinary(bytes) ? binaryTexts(bytes) : xmlTexts(bytes);
    if (!texts) {
        return std::nullopt;
    }
    NotificationPayload payload;
    payload.source = trimmingWhitespaceAndNewlines(texts->app);
    if (payload.source.empty()) {
        payload.source = record.identifier;
    }
    payload.title = trimmingWhitespaceAndNewlines(texts->title);
    payload.subtitle = trimmingWhitespaceAndNewlines(texts->subtitle);
    payload.body = trimmingWhitespaceAndNewlines(texts->body);
    return payload;
}

} // namespace quillmark
