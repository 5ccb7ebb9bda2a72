#include "intake/NotificationPlistParser.hpp"

#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace quillmark {

namespace {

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

std::string trimmedText(plist_t dictionary, const char* key) {
    return trimmingWhitespaceAndNewlines(textValue(dictionaryItem(dictionary, key)));
}

// libplist copies an object once for every reference to it and checks each new node against all
// of its ancestors, so a small binary payload whose containers share children, or one nested very
// deeply, costs exponential time or overflows the stack. Payloads are small and shallow, so the
// object graph is measured first, in one linear pass, and refused when its expanded tree would be
// larger or deeper than these bounds.
constexpr std::uint64_t maximumExpandedNodes = NotificationPlistParser::maximumPayloadBytes;
constexpr std::uint32_t maximumNestingDepth = 64;

std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

class BinaryPlistShape {
public:
    explicit BinaryPlistShape(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    bool isWithinBounds() {
        constexpr std::size_t headerSize = 8;
        constexpr std::size_t trailerSize = 32;
        if (m_bytes.size() < headerSize + trailerSize) {
            return false;
        }
        const std::uint8_t* trailer = m_bytes.data() + m_bytes.size() - trailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
        const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        const std::uint64_t tableEnd = m_bytes.size() - trailerSize;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8 ||
            objectCount == 0 || topObject >= objectCount || m_tableOffset < headerSize ||
            m_tableOffset > tableEnd || objectCount > (tableEnd - m_tableOffset) / m_offsetSize) {
            return false;
        }
        m_objectCount = objectCount;
        return measure(topObject);
    }

private:
    struct Children {
        std::uint64_t first = 0; // byte offset of the first reference
        std::uint64_t count = 0;
    };

    enum class State : std::uint8_t { unvisited, inProgress, done };

    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next;
    };

    bool objectOffset(std::uint64_t object, std::uint64_t& offset) const {
        offset = readBigEndian(m_bytes.data() + m_tableOffset + object * m_offsetSize, m_offsetSize);
        return offset >= 8 && offset < m_tableOffset;
    }

    // The references an object holds: arrays and sets their elements, dictionaries keys and values.
    bool children(std::uint64_t object, Children& result) const {
        std::uint64_t offset = 0;
        if (!objectOffset(object, offset)) {
            return false;
        }
        const std::uint8_t marker = m_bytes[offset];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) {
            result = Children{};
            return true;
        }
        std::uint64_t count = marker & 0x0F;
        std::uint64_t position = offset + 1;
        if (count == 0x0F) {
            if (position >= m_tableOffset || (m_bytes[position] >> 4) != 0x1 ||
                (m_bytes[position] & 0x0F) > 3) {
                return false;
            }
            const std::size_t width = std::size_t{1} << (m_bytes[position] & 0x0F);
            if (position + 1 + width > m_tableOffset) {
                return false;
            }
            count = readBigEndian(m_bytes.data() + position + 1, width);
            position += 1 + width;
        }
        const std::uint64_t room = (m_tableOffset - position) / m_referenceSize;
        if (count > room || (type == 0xD && count > room / 2)) {
            return false;
        }
        result = Children{position, type == 0xD ? count * 2 : count};
        return true;
    }

    bool measure(std::uint64_t top) {
        std::vector<State> state(m_objectCount, State::unvisited);
        std::vector<std::uint64_t> nodes(m_objectCount, 0);
        std::vector<std::uint32_t> height(m_objectCount, 0);
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t object) {
            Children found;
            if (!children(object, found) || stack.size() >= maximumNestingDepth) {
                return false;
            }
            state[object] = State::inProgress;
            nodes[object] = 1;
            stack.push_back(Frame{object, found, 0});
            return true;
        };
        if (!enter(top)) {
            return false;
        }
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.count) {
                const std::uint64_t finished = frame.object;
                state[finished] = State::done;
                stack.pop_back();
                if (!stack.empty()) {
                    const std::uint64_t parent = stack.back().object;
                    nodes[parent] += nodes[finished];
                    height[parent] = std::max(height[parent], height[finished] + 1);
                    if (nodes[parent] > maximumExpandedNodes) {
                        return false;
                    }
                }
                continue;
            }
            const std::uint64_t child = readBigEndian(
                m_bytes.data() + frame.children.first + frame.next * m_referenceSize, m_referenceSize);
            ++frame.next;
            if (child >= m_objectCount || state[child] == State::inProgress) {
                return false;
            }
            if (state[child] == State::done) {
                const std::uint64_t parent = frame.object;
                if (stack.size() + height[child] >= maximumNestingDepth) {
                    return false;
                }
                nodes[parent] += nodes[child];
                height[parent] = std::max(height[parent], height[child] + 1);
                if (nodes[parent] > maximumExpandedNodes) {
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

    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_offsetSize = 0;
    std::size_t m_referenceSize = 0;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_objectCount = 0;
};

} // namespace

std::optional<NotificationPayload> NotificationPlistParser::parse(const NotificationDatabaseRecord& record) {
    const auto& bytes = record.plistData;
    if (bytes.empty() || bytes.size() > maximumPayloadBytes) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(data, length) && !BinaryPlistShape(bytes).isWithinBounds()) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_memory(data, length, &parsed);
    if (parsed == nullptr) {
        return std::nullopt;
    }
    PlistNode root(parsed);

    NotificationPayload payload;
    payload.source = trimmedText(parsed, "app");
    if (payload.source.empty()) {
        payload.source = record.identifier;
    }
    plist_t request = dictionaryItem(parsed, "req");
    payload.title = trimmedText(request, "titl");
    payload.subtitle = trimmedText(request, "subt");
    payload.body = trimmedText(request, "body");
    return payload;
}

} // namespace quillmark
