// Feeds arbitrary bytes to the payload parser as a record's property list.
#include "intake/NotificationPlistParser.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillmark::NotificationDatabaseRecord record{1, "com.example.fuzz", {data, data + size}, 1.0};
    const auto payload = quillmark::NotificationPlistParser::parse(record);
    if (payload && payload->source.empty()) {
        __builtin_trap(); // the identifier fallback never leaves the source empty
    }
    return 0;
}
