#pragma once

// Reads the binary property-list format ("bplist00": objects, an offset table and a trailer, the
// objects referring to each other by number) in place, without building a tree. Opening checks
// every object reachable from the top one exactly once, so a payload whose containers share
// objects costs no more than its own bytes; afterwards only the objects a caller asks for are read,
// and a text is decoded only when it is asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmark {

class BinaryPropertyList {
public:
    // An object's number in the offset table.
    using Reference = std::uint64_t;

    // Bounds on the tree the objects would unfold into. Payloads are small and shallow; a deeper or
    // larger one is a hostile or corrupt one.
    static constexpr std::uint32_t maximumNestingDepth = 64;
    static constexpr std::uint64_t maximumExpandedNodes = 1'048'576;

    // Nothing when the bytes are no well-formed binary property list: a bad header or trailer, an
    // object that is malformed or lies outside the object area, a reference outside the offset
    // table, a container that contains itself, or a tree beyond the bounds above. The bytes must
    // outlive the result.
    static std::optional<BinaryPropertyList> open(std::span<const std::uint8_t> bytes);

    Reference top() const { return m_top; }

    bool isDictionary(Reference object) const;

    // The value under a text key of a dictionary; keys of other kinds are passed over, and when a
    // key occurs twice the first entry counts. Nothing when the object is no dictionary or has no
    // such key.
    std::optional<Reference> value(Reference dictionary, std::string_view key) const;

    // A text object (ASCII or UTF-16) as UTF-8, ill-formed sequences replaced by U+FFFD. Nothing
    // for objects of other kinds.
    std::optional<std::string> text(Reference object) const;

private:
    enum class Kind : std::uint8_t { scalar, data, asciiText, utf16Text, container, dictionary };

    struct Object {
        Kind kind = Kind::scalar;
        std::uint64_t count = 0; // elements, entries, bytes or UTF-16 units
        std::uint64_t start = 0; // offset of the contents, after the marker and length
    };

    explicit BinaryPropertyList(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool readTrailer();
    bool checkGraph() const;
    std::optional<Object> object(Reference reference) const;
    Reference referenceAt(std::uint64_t offset) const;
    std::string utf16Text(const Object& text) const;
    bool textEquals(const Object& key, std::string_view text) const;

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offsetSize = 0;
    std::size_t m_referenceSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_tableOffset = 0;
    Reference m_top = 0;
};

} // namespace quillmark
