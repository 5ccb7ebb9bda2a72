#pragma once

// Writes binary property lists ("bplist00") object by object, so a test can build the shapes a
// hostile or careless writer produces: shared objects, cycles, keys that are not text, references
// past the end of the offset table. Objects are numbered in the order they are added; a container
// may name a number that is added later (or its own).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::testing {

class BinaryPlistBuilder {
public:
    using Reference = std::uint64_t;

    // The number the next object added will get.
    Reference next() const { return m_objects.size(); }

    Reference text(std::string_view bytes);        // an ASCII string object holding the bytes as given
    Reference utf16Text(std::u16string_view text); // a UTF-16 string object
    Reference integer(std::int64_t value);
    Reference data(std::string_view bytes);
    Reference array(const std::vector<Reference>& elements);
    Reference dictionary(const std::vector<std::pair<Reference, Reference>>& entries);
    // An object written exactly as given, marker included.
    Reference raw(std::vector<std::uint8_t> bytes);

    // The property list with `top` as its root. References and offsets take the fewest bytes that
    // hold them, unless `referenceSize` asks for more.
    std::vector<std::uint8_t> bytes(Reference top, std::size_t referenceSize = 0) const;

private:
    struct Object {
        std::vector<std::uint8_t> head;    // marker, length and any contents
        std::vector<Reference> references; // written after the head
    };
    Reference add(Object object);

    std::vector<Object> m_objects;
};

} // namespace quillmark::testing
