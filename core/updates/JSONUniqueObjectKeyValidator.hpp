#pragma once

#include "platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillmark {

// A strict one-pass checker of JSON text (RFC 8259) that builds no tree. Beyond the grammar it
// refuses a key repeated within one object (keys compared as decoded bytes, escapes resolved),
// nesting deeper than 128 levels, unpaired surrogate escapes, raw control bytes in strings and
// ill-formed UTF-8. Every read tests the bounds first.
class JSONUniqueObjectKeyValidator {
public:
    class ValidationError : public Error {
    public:
        enum class Kind { invalidJSON, duplicateObjectKey };

        explicit ValidationError(Kind kind);

        Kind kind() const { return m_kind; }
        bool operator==(const ValidationError& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    static constexpr int maximumDepth = 128;

    explicit JSONUniqueObjectKeyValidator(std::span<const std::uint8_t> data);

    // Skips leading whitespace and consumes exactly one value, leaving `position()` just after it.
    // The top-level value has depth 0. Throws ValidationError.
    void parseValue(int depth);

    std::size_t position() const { return m_position; }

    // The whole document: one value from the start at depth 0, then nothing but whitespace.
    // Bytes left over are invalidJSON.
    static void validateDocument(std::span<const std::uint8_t> data);

private:
    using Bytes = std::vector<std::uint8_t>;

    void parseObject(int depth);
    Bytes parseString();
    void parseNumber();
    void parseLiteral(std::string_view literal);
    std::uint16_t parseHexQuad();
    void expect(std::uint8_t byte);
    void appendUTF8Sequence(Bytes& output);
    static void appendScalar(std::uint32_t scalar, Bytes& output);

    void skipWhitespace();
    bool atEnd() const { return m_position >= m_bytes.size(); }
    // The byte at the position; throws invalidJSON at the end.
    std::uint8_t current() const;
    bool currentIs(std::uint8_t byte) const { return !atEnd() && m_bytes[m_position] == byte; }
    bool currentIsDigit() const;
    [[noreturn]] static void fail();

    Bytes m_bytes;
    std::size_t m_position = 0;
};

} // namespace quillmark

template <> struct std::hash<quillmark::JSONUniqueObjectKeyValidator::ValidationError> {
    std::size_t
    operator()(const quillmark::JSONUniqueObjectKeyValidator::ValidationError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.kind()));
    }
};
