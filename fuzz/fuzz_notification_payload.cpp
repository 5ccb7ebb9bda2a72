// Feeds arbitrary bytes to the binary property-list decoder and to the payload parser as a record's
// property list (binary or XML).
#include "intake/BinaryPropertyList.hpp"
#include "intake/NotificationPlistParser.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Every lookup the parser makes, and the same on whatever the root's values are.
void readTexts(const quillmark::BinaryPropertyList& list) {
    const char* keys[] = {"app", "req", "titl", "subt", "body"};
    (void)list.text(list.top());
    for (const char* key : keys) {
        if (const auto value = list.value(list.top(), key)) {
            (void)list.text(*value);
            (void)list.isDictionary(*value);
            for (const char* inner : keys) {
                if (const auto nested = list.value(*value, inner)) {
                    (void)list.text(*nested);
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto list = quillmark::BinaryPropertyList::open(bytes);
    if (list) {
        readTexts(*list);
    }
    quillmark::NotificationDatabaseRecord record{1, "com.example.fuzz", {data, data + size}, 1.0};
    const auto payload = quillmark::NotificationPlistParser::parse(record);
    if (payload && payload->source.empty()) {
        __builtin_trap(); // the identifier fallback never leaves the source empty
    }
    // A binary payload within the size bound gives a payload exactly when the decoder opens it.
    if (list && size <= quillmark::NotificationPlistParser::maximumPayloadBytes && !payload) {
        __builtin_trap();
    }
    return 0;
}
