/*
 * Assembles binary property lists byte by byte for tests. Each add method stores one object and
 * returns its index, which arrays and dictionaries then use to refer to it. References stay plain
 * numbers until bytes() writes the header, the objects, the offset table and the trailer, because
 * their width depends on the whole set of objects. Nothing checks that indexes or raw bytes make
 * sense, so a test can also build malformed lists.
 */
#include "support/BinaryPlistBuilder.hpp"

#include "platform/BigEndian.hpp"

#include <algorithm>

namespace quillmark::testing {

namespace {

// The fewest bytes that hold the value, at least 1: 255 needs 1 and 256 needs 2. Stopping at 8
// also avoids a shift by 64 bits, which is undefined.
std::size_t bytesFor(std::uint64_t value) {
    std::size_t width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) {
        ++width;
    }
    return width;
}

// The marker of a sized object: the length in its low half, or 0xF and an integer object after it.
void appendMarker(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(type << 4 | count));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    // The integer's marker holds the power of two of its width, so only 1, 2, 4 or 8 bytes will
    // do. A text of 300 bytes starts 5F 11 01 2C.
    const std::size_t width = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : count <= 0xFFFFFFFF ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
    appendBigEndian(out, count, width);
}

} // namespace

BinaryPlistBuilder::Reference BinaryPlistBuilder::add(Object object) {
    m_objects.push_back(std::move(object));
    return m_objects.size() - 1;
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::text(std::string_view bytes) {
    std::vector<std::uint8_t> out;
    appendMarker(out, 0x5, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return raw(std::move(out));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::utf16Text(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    // The length counts 16-bit units, not bytes or characters, so a surrogate pair counts as 2.
    appendMarker(out, 0x6, text.size());
    for (const char16_t unit : text) {
        appendBigEndian(out, unit, 2);
    }
    return raw(std::move(out));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::integer(std::int64_t value) {
    // 0x13 marks an integer of 2 to the power of 3 bytes. The fixed 8 bytes keep a negative
    // value's two's complement form.
    std::vector<std::uint8_t> out{0x13};
    appendBigEndian(out, static_cast<std::uint64_t>(value), 8);
    return raw(std::move(out));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::data(std::string_view bytes) {
    std::vector<std::uint8_t> out;
    appendMarker(out, 0x4, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return raw(std::move(out));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::array(const std::vector<Reference>& elements) {
    Object object{{}, elements};
    appendMarker(object.head, 0xA, elements.size());
    return add(std::move(object));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::dictionary(
    const std::vector<std::pair<Reference, Reference>>& entries) {
    Object object{{}, {}};
    appendMarker(object.head, 0xD, entries.size());
    // The format wants the keys' references first and then the values' in the same order: two
    // entries give key, key, value, value.
    for (const auto& entry : entries) {
        object.references.push_back(entry.first);
    }
    for (const auto& entry : entries) {
        object.references.push_back(entry.second);
    }
    return add(std::move(object));
}

BinaryPlistBuilder::Reference BinaryPlistBuilder::raw(std::vector<std::uint8_t> bytes) {
    return add(Object{std::move(bytes), {}});
}

std::vector<std::uint8_t> BinaryPlistBuilder::bytes(Reference top, std::size_t referenceSize) const {
    // References are included as well as indexes, so one that points past the last object is still
    // written in full and not cut short.
    Reference largest = m_objects.empty() ? 0 : m_objects.size() - 1;
    for (const Object& object : m_objects) {
        for (const Reference reference : object.references) {
            largest = std::max(largest, reference);
        }
    }
    const std::size_t references = std::max(referenceSize, bytesFor(largest));
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const Object& object : m_objects) {
        // Offsets count from the start of the output, header included, so the first object is at
        // 8.
        offsets.push_back(out.size());
        out.insert(out.end(), object.head.begin(), object.head.end());
        for (const Reference reference : object.references) {
            appendBigEndian(out, reference, references);
        }
    }
    const std::uint64_t table = out.size();
    // Offsets only grow, so the last one decides the width for the whole table.
    const std::size_t offsetSize = bytesFor(offsets.empty() ? 0 : offsets.back());
    for (const std::uint64_t offset : offsets) {
        appendBigEndian(out, offset, offsetSize);
    }
    // The trailer takes 32 bytes: 6 zeros, the two widths, and three 8-byte numbers for object
    // count, top object and table position. Readers find it from the end, so nothing may follow
    // it.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(references));
    appendBigEndian(out, m_objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, table, 8);
    return out;
}

} // namespace quillmark::testing
