/*
 * Checks that a run of bytes is exactly one JSON value, with no key repeated inside an object. It
 * is a recursive descent parser that builds no document: parseValue picks a method by the first
 * byte, and arrays and objects call it again for their contents. The methods share m_position,
 * which only moves forward; each starts at the first byte of its construct and leaves the position
 * just past the last. Strings alone are decoded, so that keys can be compared by content. Every
 * failure leaves as a ValidationError.
 */
#include "updates/JSONUniqueObjectKeyValidator.hpp"

#include <set>

namespace quillmark {

namespace {

constexpr std::uint8_t quotationMark = 0x22;
constexpr std::uint8_t reverseSolidus = 0x5C;

bool isWhitespace(std::uint8_t byte) {
    return byte == 0x20 || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

bool inRange(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value >= low && value <= high;
}

const char* describe(JSONUniqueObjectKeyValidator::ValidationError::Kind kind) {
    switch (kind) {
    case JSONUniqueObjectKeyValidator::ValidationError::Kind::invalidJSON:
        return "invalid JSON";
    case JSONUniqueObjectKeyValidator::ValidationError::Kind::duplicateObjectKey:
        return "duplicate object key";
    }
    // Reached only by a value outside the enumerators, for which the switch has no case.
    return "invalid JSON";
}

} // namespace

JSONUniqueObjectKeyValidator::ValidationError::ValidationError(Kind kind)
    : Error(describe(kind)), m_kind(kind) {}

JSONUniqueObjectKeyValidator::JSONUniqueObjectKeyValidator(std::span<const std::uint8_t> data)
    : m_bytes(data.begin(), data.end()) {}

void JSONUniqueObjectKeyValidator::validateDocument(std::span<const std::uint8_t> data) {
    JSONUniqueObjectKeyValidator validator(data);
    validator.parseValue(0);
    // White space may follow the value, but nothing else: "{} 1" fails here although "{}" parsed
    // well.
    validator.skipWhitespace();
    if (!validator.atEnd()) {
        fail();
    }
}

// Throws on every call. Callers rely on that and go straight on to read bytes or use values that
// the failed check was guarding.
void JSONUniqueObjectKeyValidator::fail() {
    throw ValidationError(ValidationError::Kind::invalidJSON);
}

// Running out of input is itself an error here, so a caller that may meet the end legitimately
// must use a check that tests atEnd() first, as currentIsDigit does.
std::uint8_t JSONUniqueObjectKeyValidator::current() const {
    if (atEnd()) {
        fail();
    }
    return m_bytes[m_position];
}

bool JSONUniqueObjectKeyValidator::currentIsDigit() const {
    return !atEnd() && inRange(m_bytes[m_position], '0', '9');
}

void JSONUniqueObjectKeyValidator::skipWhitespace() {
    while (!atEnd() && isWhitespace(m_bytes[m_position])) {
        ++m_position;
    }
}

void JSONUniqueObjectKeyValidator::expect(std::uint8_t byte) {
    if (current() != byte) {
        fail();
    }
    ++m_position;
}

// The outermost value has depth 0, and each array element or object member is one deeper than its
// container. The limit bounds the recursion, so deeply nested input ends in an error and not in an
// exhausted stack; a value at exactly maximumDepth is still accepted.
void JSONUniqueObjectKeyValidator::parseValue(int depth) {
    if (depth > maximumDepth) {
        fail();
    }
    skipWhitespace();
    switch (current()) {
    case quotationMark:
        parseString();
        return;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        parseNumber();
        return;
    case '[':
        expect('[');
        skipWhitespace();
        // The empty array needs its own case, because parseValue refuses "]" as the start of a
        // value.
        if (currentIs(']')) {
            ++m_position;
            return;
        }
        parseValue(depth + 1);
        while (true) {
            skipWhitespace();
            const std::uint8_t next = current();
            ++m_position;
            if (next == ',') {
                // A comma commits to another value, so the trailing comma in "[1,]" fails when
                // parseValue meets the bracket.
                parseValue(depth + 1);
            } else if (next == ']') {
                return;
            } else {
                fail();
            }
        }
    case '{':
        parseObject(depth);
        return;
    case 't':
        parseLiteral("true");
        return;
    case 'f':
        parseLiteral("false");
        return;
    case 'n':
        parseLiteral("null");
        return;
    default:
        fail();
    }
}

void JSONUniqueObjectKeyValidator::parseObject(int depth) {
    expect('{');
    skipWhitespace();
    if (currentIs('}')) {
        ++m_position;
        return;
    }
    // Each object has its own set: keys of nested objects never meet.
    std::set<Bytes> keys;
    while (true) {
        skipWhitespace();
        if (!keys.insert(parseString()).second) {
            throw ValidationError(ValidationError::Kind::duplicateObjectKey);
        }
        skipWhitespace();
        expect(':');
        parseValue(depth + 1);
        skipWhitespace();
        if (currentIs('}')) {
            ++m_position;
            return;
        }
        // The next round must begin with a string, so a comma before the closing brace fails in
        // parseString.
        expect(',');
    }
}

// Returns the content as UTF-8 without the quotation marks, with escapes resolved. Values and keys
// both come through here; parseValue drops the result and parseObject keeps it.
JSONUniqueObjectKeyValidator::Bytes JSONUniqueObjectKeyValidator::parseString() {
    expect(quotationMark);
    Bytes output;
    while (true) {
        const std::uint8_t byte = current(); // the end here is an unterminated string
        if (byte == quotationMark) {
            ++m_position;
            return output;
        }
        if (byte == reverseSolidus) {
            ++m_position;
            const std::uint8_t escape = current();
            ++m_position;
            switch (escape) {
            case quotationMark:
                output.push_back(0x22);
                break;
            case '/':
                output.push_back(0x2F);
                break;
            case reverseSolidus:
                output.push_back(0x5C);
                break;
            case 'b':
                output.push_back(0x08);
                break;
            case 'f':
                output.push_back(0x0C);
                break;
            case 'n':
                output.push_back(0x0A);
                break;
            case 'r':
                output.push_back(0x0D);
                break;
            case 't':
                output.push_back(0x09);
                break;
            case 'u': {
                const std::uint16_t unit = parseHexQuad();
                std::uint32_t scalar = unit;
                if (inRange(unit, 0xD800, 0xDBFF)) {
                    expect(reverseSolidus);
                    expect('u');
                    const std::uint16_t low = parseHexQuad();
                    if (!inRange(low, 0xDC00, 0xDFFF)) {
                        fail();
                    }
                    // Each half carries ten bits. For D83D and DE00 this is 0x10000 + 0x3D * 0x400
                    // + 0x200 = 0x1F600.
                    scalar = 0x10000 + (std::uint32_t{unit} - 0xD800) * 0x400 + (std::uint32_t{low} - 0xDC00);
                } else if (inRange(unit, 0xDC00, 0xDFFF)) {
                    fail();
                }
                appendScalar(scalar, output);
                break;
            }
            default:
                fail();
            }
        } else if (byte < 0x20) {
            // Control characters must be escaped inside a string: a raw line feed fails, while
            // "\n" passes.
            fail();
        } else if (byte >= 0x80) {
            appendUTF8Sequence(output);
        } else {
            output.push_back(byte);
            ++m_position;
        }
    }
}

void JSONUniqueObjectKeyValidator::parseNumber() {
    if (currentIs('-')) {
        ++m_position;
    }
    // A leading zero ends the integer part. In "01" the number stops after the 0, and the 1 is
    // then refused by whatever reads on, since it is no comma, bracket or end.
    if (currentIs('0')) {
        ++m_position;
    } else if (!atEnd() && inRange(m_bytes[m_position], '1', '9')) {
        while (currentIsDigit()) {
            ++m_position;
        }
    } else {
        fail();
    }
    if (currentIs('.')) {
        ++m_position;
        // At least one digit must follow the point, so "1." fails; the exponent below has the same
        // rule after its optional sign.
        if (!currentIsDigit()) {
            fail();
        }
        while (currentIsDigit()) {
            ++m_position;
        }
    }
    if (currentIs('e') || currentIs('E')) {
        ++m_position;
        if (currentIs('+') || currentIs('-')) {
            ++m_position;
        }
        if (!currentIsDigit()) {
            fail();
        }
        while (currentIsDigit()) {
            ++m_position;
        }
    }
}

void JSONUniqueObjectKeyValidator::parseLiteral(std::string_view literal) {
    // The position never passes the end, so the subtraction cannot wrap. Checking the length once
    // lets the loop index without testing for the end.
    if (m_bytes.size() - m_position < literal.size()) {
        fail();
    }
    for (const char c : literal) {
        if (m_bytes[m_position] != static_cast<std::uint8_t>(c)) {
            fail();
        }
        ++m_position;
    }
}

std::uint16_t JSONUniqueObjectKeyValidator::parseHexQuad() {
    if (m_bytes.size() - m_position < 4) {
        fail();
    }
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = m_bytes[m_position];
        std::uint16_t digit = 0;
        if (inRange(byte, '0', '9')) {
            digit = byte - '0';
        } else if (inRange(byte, 'A', 'F')) {
            digit = byte - 'A' + 10;
        } else if (inRange(byte, 'a', 'f')) {
            digit = byte - 'a' + 10;
        } else {
            fail();
        }
        // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 14 and then 14 *
        // 16 + 9 = 233. Four digits reach at most 0xFFFF, which fits.
        value = static_cast<std::uint16_t>(value * 16 + digit);
        ++m_position;
    }
    return value;
}

void JSONUniqueObjectKeyValidator::appendUTF8Sequence(Bytes& output) {
    const std::uint8_t lead = current();
    std::size_t length = 0;
    // The lead byte can narrow the range of the second byte. After E0 and F0 the raised minimum
    // refuses overlong forms, after ED the lowered maximum refuses surrogates, and after F4 it
    // refuses values above U+10FFFF.
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        secondLow = 0xA0;
    } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        secondHigh = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        secondLow = 0x90;
    } else if (inRange(lead, 0xF1, 0xF3)) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        secondHigh = 0x8F;
    } else {
        // Stray continuation bytes end here, as do C0, C1 and F5 to FF, which begin no well-formed
        // sequence.
        fail();
    }
    // This must come before the continuation bytes are read, since a sequence may be cut off by
    // the end of the input.
    if (m_bytes.size() - m_position < length) {
        fail();
    }
    if (!inRange(m_bytes[m_position + 1], secondLow, secondHigh)) {
        fail();
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!inRange(m_bytes[m_position + i], 0x80, 0xBF)) {
            fail();
        }
    }
    output.insert(output.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position + length));
    m_position += length;
}

// Encodes an escaped character in the shortest UTF-8 form, matching what appendUTF8Sequence
// accepts. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. parseString has
// already refused lone surrogates, and a pair yields at most 0x10FFFF, so four bytes are enough.
void JSONUniqueObjectKeyValidator::appendScalar(std::uint32_t scalar, Bytes& output) {
    if (scalar < 0x80) {
        output.push_back(static_cast<std::uint8_t>(scalar));
    } else if (scalar < 0x800) {
        output.push_back(static_cast<std::uint8_t>(0xC0 | (scalar >> 6)));
        output.push_back(static_cast<std::uint8_t>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        output.push_back(static_cast<std::uint8_t>(0xE0 | (scalar >> 12)));
        output.push_back(static_cast<std::uint8_t>(0x80 | ((scalar >> 6) & 0x3F)));
        output.push_back(static_cast<std::uint8_t>(0x80 | (scalar & 0x3F)));
    } else {
        output.push_back(static_cast<std::uint8_t>(0xF0 | (scalar >> 18)));
        output.push_back(static_cast<std::uint8_t>(0x80 | ((scalar >> 12) & 0x3F)));
        output.push_back(static_cast<std::uint8_t>(0x80 | ((scalar >> 6) & 0x3F)));
        output.push_back(static_cast<std::uint8_t>(0x80 | (scalar & 0x3F)));
    }
}

} // namespace quillmark
