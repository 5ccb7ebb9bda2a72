#include "platform/signing/CodeDirectory.hpp"

#include "platform/BigEndian.hpp"

#include <algorithm>

namespace quillmark {

namespace {

constexpr std::uint32_t earliestVersion = 0x20001;
constexpr std::uint32_t versionLimit = 0x30000;
constexpr std::uint32_t scatterVersion = 0x20100;
constexpr std::uint32_t teamVersion = 0x20200;
constexpr std::uint32_t codeLimit64Version = 0x20300;
constexpr std::uint32_t executableSegmentVersion = 0x20400;
constexpr std::uint32_t runtimeVersion = 0x20500;
constexpr std::uint32_t linkageVersion = 0x20600;
constexpr std::uint8_t largestPageSizeShift = 30;
constexpr std::uint8_t largestHashSize = 64;

// The length of the fixed fields a version has.
std::size_t headerBytes(std::uint32_t version) {
    if (version >= linkageVersion) {
        return 108;
    }
    if (version >= runtimeVersion) {
        return 96;
    }
    if (version >= executableSegmentVersion) {
        return 88;
    }
    if (version >= codeLimit64Version) {
        return 64;
    }
    if (version >= teamVersion) {
        return 52;
    }
    if (version >= scatterVersion) {
        return 48;
    }
    return 44;
}

// The NUL-terminated text at the offset, which must lie past the fixed fields.
std::optional<std::string> textAt(std::span<const std::uint8_t> blob, std::uint64_t offset,
                                  std::size_t header) {
    if (offset < header || offset >= blob.size()) {
        return std::nullopt;
    }
    const auto rest = blob.subspan(static_cast<std::size_t>(offset));
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (end == rest.end()) {
        return std::nullopt;
    }
    return std::string(rest.begin(), end);
}

} // namespace

std::optional<CodeDirectory> CodeDirectory::parse(std::span<const std::uint8_t> blob) {
    if (blob.size() < headerBytes(earliestVersion) || readBigEndian(blob.subspan(0, 4)) != magic ||
        readBigEndian(blob.subspan(4, 4)) != blob.size()) {
        return std::nullopt;
    }
    CodeDirectory directory;
    directory.version = readBigEndian(blob.subspan(8, 4));
    if (directory.version < earliestVersion || directory.version >= versionLimit) {
        return std::nullopt;
    }
    const std::size_t header = headerBytes(directory.version);
    if (blob.size() < header) {
        return std::nullopt;
    }
    directory.flags = readBigEndian(blob.subspan(12, 4));
    const std::uint64_t hashOffset = readBigEndian(blob.subspan(16, 4));
    const std::uint64_t identifierOffset = readBigEndian(blob.subspan(20, 4));
    directory.specialSlotCount = readBigEndian(blob.subspan(24, 4));
    directory.codeSlotCount = readBigEndian(blob.subspan(28, 4));
    directory.codeLimit = readBigEndian(blob.subspan(32, 4));
    directory.hashSize = blob[36];
    directory.hashType = blob[37];
    directory.pageSizeShift = blob[39];
    if (directory.hashSize == 0 || directory.hashSize > largestHashSize ||
        directory.pageSizeShift > largestPageSizeShift) {
        return std::nullopt;
    }
    if (directory.version >= scatterVersion && readBigEndian(blob.subspan(44, 4)) != 0) {
        return std::nullopt;
    }
    if (directory.version >= teamVersion) {
        if (const std::uint64_t teamOffset = readBigEndian(blob.subspan(48, 4)); teamOffset != 0) {
            directory.teamIdentifier = textAt(blob, teamOffset, header);
            if (!directory.teamIdentifier) {
                return std::nullopt;
            }
        }
    }
    if (directory.version >= codeLimit64Version) {
        if (const std::uint64_t codeLimit64 = readBigEndian(blob.subspan(56, 8)); codeLimit64 != 0) {
            directory.codeLimit = codeLimit64;
        }
    }
    const auto identifier = textAt(blob, identifierOffset, header);
    if (!identifier) {
        return std::nullopt;
    }
    directory.identifier = *identifier;
    const std::uint64_t specialBytes = std::uint64_t{directory.specialSlotCount} * directory.hashSize;
    const std::uint64_t codeBytes = std::uint64_t{directory.codeSlotCount} * directory.hashSize;
    if (hashOffset < header + specialBytes || hashOffset + codeBytes > blob.size()) {
        return std::nullopt;
    }
    directory.m_hashOffset = hashOffset;
    directory.bytes = blob;
    return directory;
}

std::span<const std::uint8_t> CodeDirectory::codeSlotHash(std::uint32_t index) const {
    return bytes.subspan(static_cast<std::size_t>(m_hashOffset + std::uint64_t{index} * hashSize), hashSize);
}

std::span<const std::uint8_t> CodeDirectory::specialSlotHash(std::uint32_t slot) const {
    return bytes.subspan(static_cast<std::size_t>(m_hashOffset - std::uint64_t{slot} * hashSize), hashSize);
}

} // namespace quillmark
