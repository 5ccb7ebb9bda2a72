#include "intake/BinaryPropertyList.hpp"

#include "platform/BigEndian.hpp"
#include "text/ICUStrings.hpp"
#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillmark {

namespace {

constexpr std::string_view magic = "bplist00";
constexpr std::size_t headerSize = magic.size();
constexpr std::size_t trailerSize = 32;

} // namespace

std::optional<BinaryPropertyList> BinaryPropertyList::open(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < headerSize + trailerSize ||
        std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) {
        return std::nullopt;
    }
    BinaryPropertyList list(bytes);
    if (!list.readTrailer() || !list.checkGraph()) {
        return std::nullopt;
    }
    return list;
}

bool BinaryPropertyList::readTrailer() {
    // Trailer: 6 unused bytes, offset size, reference size, object count, top object and the
    // offset table's position (8 bytes each).
    const auto trailer = m_bytes.last(trailerSize);
    m_offsetSize = trailer[6];
    m_referenceSize = trailer[7];
    m_objectCount = readBigEndian(trailer.subspan(8, 8));
    m_top = readBigEndian(trailer.subspan(16, 8));
    m_tableOffset = readBigEndian(trailer.subspan(24, 8));
    const std::uint64_t tableEnd = m_bytes.size() - trailerSize;
    return m_offsetSize >= 1 && m_offsetSize <= 8 && m_referenceSize >= 1 && m_referenceSize <= 8 &&
           m_objectCount > 0 && m_top < m_objectCount && m_tableOffset >= headerSize &&
           m_tableOffset <= tableEnd && m_objectCount <= (tableEnd - m_tableOffset) / m_offsetSize;
}

BinaryPropertyList::Reference BinaryPropertyList::referenceAt(std::uint64_t offset) const {
    return readBigEndian(m_bytes.subspan(offset, m_referenceSize));
}

// Where an object's contents lie, after its marker byte and, for sized objects, its length. Every
// part of an object lies between the header and the offset table.
std::optional<BinaryPropertyList::Object> BinaryPropertyList::object(Reference reference) const {
    if (reference >= m_objectCount) {
        return std::nullopt;
    }
    const std::uint64_t offset = readBigEndian(m_bytes.subspan(m_tableOffset + reference * m_offsetSize, m_offsetSize));
    const std::uint64_t end = m_tableOffset;
    if (offset < headerSize || offset >= end) {
        return std::nullopt;
    }
    const std::uint8_t marker = m_bytes[offset];
    const unsigned type = marker >> 4;
    const unsigned low = marker & 0x0F;
    Object result;
    result.start = offset + 1;
    std::uint64_t unit = 1;
    switch (type) {
    case 0x0: // null, false, true, fill
        if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xF) {
            return std::nullopt;
        }
        break;
    case 0x1: // integer of 2^low bytes
        if (low > 4) {
            return std::nullopt;
        }
        result.count = std::uint64_t{1} << low;
        break;
    case 0x2: // real of 4 or 8 bytes
        if (low != 2 && low != 3) {
            return std::nullopt;
        }
        result.count = std::uint64_t{1} << low;
        break;
    case 0x3: // date: an 8-byte real
        if (low != 3) {
            return std::nullopt;
        }
        result.count = 8;
        break;
    case 0x8: // UID of low + 1 bytes
        result.count = low + 1;
        break;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD: {
        result.kind = type == 0x4   ? Kind::data
                      : type == 0x5 ? Kind::asciiText
                      : type == 0x6 ? Kind::utf16Text
                      : type == 0xD ? Kind::dictionary
                                    : Kind::container;
        unit = type == 0x6 ? 2 : type == 0xD ? 2 * m_referenceSize : type >= 0xA ? m_referenceSize : 1;
        result.count = low;
        if (low == 0xF) {
            // The length follows as an integer object of 1, 2, 4 or 8 bytes.
            const std::uint64_t position = result.start;
            if (position >= end || (m_bytes[position] >> 4) != 0x1 || (m_bytes[position] & 0x0F) > 3) {
                return std::nullopt;
            }
            const std::uint64_t width = std::uint64_t{1} << (m_bytes[position] & 0x0F);
            if (width > end - position - 1) {
                return std::nullopt;
            }
            result.count = readBigEndian(m_bytes.subspan(position + 1, width));
            result.start = position + 1 + width;
        }
        break;
    }
    default:
        return std::nullopt;
    }
    if (result.count > (end - result.start) / unit) {
        return std::nullopt;
    }
    return result;
}

// One walk over the objects reachable from the top, each visited once: every object must be well
// formed, no container may contain itself, and the tree they would unfold into must stay within
// the bounds. A shared object's size and height are kept, not walked again.
bool BinaryPropertyList::checkGraph() const {
    enum class State : std::uint8_t { unvisited, inProgress, done };
    struct Visit {
        std::uint32_t nodes = 0; // capped at the bound plus one
        std::uint8_t height = 0;
        State state = State::unvisited;
    };
    struct Frame {
        Reference object;
        std::uint64_t first; // offset of the first reference
        std::uint64_t count;
        std::uint64_t next;
    };
    std::vector<Visit> visits(m_objectCount);
    std::vector<Frame> stack;
    auto enter = [&](Reference reference) {
        const auto found = object(reference);
        if (!found || stack.size() >= maximumNestingDepth) {
            return false;
        }
        std::uint64_t children = 0;
        if (found->kind == Kind::container) {
            children = found->count;
        } else if (found->kind == Kind::dictionary) {
            children = 2 * found->count; // keys, then values
        }
        visits[reference] = Visit{1, 0, State::inProgress};
        stack.push_back(Frame{reference, found->start, children, 0});
        return true;
    };
    // Adds a finished child to its parent; false when the parent grows beyond the bounds.
    auto include = [&](Reference parent, Reference child) {
        Visit& into = visits[parent];
        const Visit& from = visits[child];
        into.nodes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{into.nodes} + from.nodes, maximumExpandedNodes + 1));
        into.height = std::max<std::uint8_t>(into.height, static_cast<std::uint8_t>(from.height + 1));
        return into.nodes <= maximumExpandedNodes;
    };
    if (!enter(m_top)) {
        return false;
    }
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.count) {
            const Reference finished = frame.object;
            visits[finished].state = State::done;
            stack.pop_back();
            if (!stack.empty() && !include(stack.back().object, finished)) {
                return false;
            }
            continue;
        }
        const Reference child = referenceAt(frame.first + frame.next * m_referenceSize);
        ++frame.next;
        if (child >= m_objectCount || visits[child].state == State::inProgress) {
            return false;
        }
        if (visits[child].state == State::done) {
            if (stack.size() + visits[child].height >= maximumNestingDepth || !include(frame.object, child)) {
                return false;
            }
            continue;
        }
        if (!enter(child)) {
            return false;
        }
    }
    return true;
}

bool BinaryPropertyList::isDictionary(Reference reference) const {
    const auto found = object(reference);
    return found && found->kind == Kind::dictionary;
}

std::string BinaryPropertyList::utf16Text(const Object& text) const {
    icu::UnicodeString units;
    const auto length = static_cast<int32_t>(text.count);
    char16_t* buffer = units.getBuffer(length);
    for (int32_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<char16_t>(
            readBigEndian(m_bytes.subspan(text.start + 2 * static_cast<std::uint64_t>(i), 2)));
    }
    units.releaseBuffer(length);
    // Unpaired surrogates become U+FFFD.
    return utf8String(units);
}

bool BinaryPropertyList::textEquals(const Object& key, std::string_view text) const {
    if (key.kind == Kind::asciiText) {
        return key.count == text.size() && std::memcmp(m_bytes.data() + key.start, text.data(), text.size()) == 0;
    }
    // A UTF-16 text never has more units than its UTF-8 form has bytes, so no long key is decoded.
    return key.kind == Kind::utf16Text && key.count <= text.size() && utf16Text(key) == text;
}

std::optional<BinaryPropertyList::Reference> BinaryPropertyList::value(Reference dictionary,
                                                                       std::string_view key) const {
    const auto found = object(dictionary);
    if (!found || found->kind != Kind::dictionary) {
        return std::nullopt;
    }
    const std::uint64_t values = found->start + found->count * m_referenceSize;
    for (std::uint64_t i = 0; i < found->count; ++i) {
        const auto candidate = object(referenceAt(found->start + i * m_referenceSize));
        if (candidate && textEquals(*candidate, key)) {
            return referenceAt(values + i * m_referenceSize);
        }
    }
    return std::nullopt;
}

std::optional<std::string> BinaryPropertyList::text(Reference reference) const {
    const auto found = object(reference);
    if (!found) {
        return std::nullopt;
    }
    if (found->kind == Kind::asciiText) {
        // Writers put more than ASCII here; what is not UTF-8 is repaired.
        return repairingUTF8(
            std::string_view(reinterpret_cast<const char*>(m_bytes.data() + found->start), found->count));
    }
    return found->kind == Kind::utf16Text ? std::optional<std::string>(utf16Text(*found)) : std::nullopt;
}

} // namespace quillmark
