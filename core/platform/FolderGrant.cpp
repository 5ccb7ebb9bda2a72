/*
 * Turns a folder into a fixed binary record and back. The factory resolves the path to an absolute
 * one and notes the device and inode it finds there; the record is then written field by field in
 * one order, which the reader mirrors with offsets. Reading checks the layout and the path's form
 * but does not look at the disk, so the folder may have moved or vanished since.
 */
#include "platform/FolderGrant.hpp"

#include "platform/BigEndian.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmark {

namespace {

// "QMFG", version 1, device and inode (8 bytes each, big-endian), path length (4 bytes,
// big-endian), path bytes.
constexpr std::array<std::uint8_t, 4> magic{'Q', 'M', 'F', 'G'};
constexpr std::uint8_t currentVersion = 1;
// 4 + 1 + 8 + 8 + 4 = 25 bytes before the path.
constexpr std::size_t headerLength = magic.size() + 1 + 8 + 8 + 4;
constexpr std::size_t maximumPathLength = 4096;

[[noreturn]] void throwNotAGrant() {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "The data is not a folder bookmark");
}

} // namespace

FolderGrant FolderGrant::of(const std::filesystem::path& folder) {
    // The record must still lead there from whatever folder the process later runs in.
    const std::filesystem::path absolute = std::filesystem::absolute(folder);
    struct stat status {};
    if (::stat(absolute.c_str(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "stat " + absolute.string());
    }
    if (!S_ISDIR(status.st_mode)) {
        throw std::system_error(std::make_error_code(std::errc::not_a_directory), absolute.string());
    }
    return FolderGrant{absolute, static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)};
}

// The path "/home" has 5 bytes, so its record takes 25 + 5 = 30. The field order and widths must
// stay in step with fromBytes.
std::vector<std::uint8_t> FolderGrant::bytes() const {
    const std::string& text = path.native();
    std::vector<std::uint8_t> record(magic.begin(), magic.end());
    record.reserve(headerLength + text.size());
    record.push_back(currentVersion);
    appendBigEndian(record, device, 8);
    appendBigEndian(record, inode, 8);
    appendBigEndian(record, text.size(), 4);
    record.insert(record.end(), text.begin(), text.end());
    return record;
}

FolderGrant FolderGrant::fromBytes(std::span<const std::uint8_t> record) {
    // The size is tested first, so the reads at fixed offsets below stay inside the record.
    if (record.size() < headerLength || !std::equal(magic.begin(), magic.end(), record.begin()) ||
        record[magic.size()] != currentVersion) {
        throwNotAGrant();
    }
    // The fields start at 5: device at 5, inode at 13, path length at 21, path at 25.
    const std::size_t fields = magic.size() + 1;
    const std::uint64_t length = readBigEndian(record.subspan(fields + 16, 4));
    // The length must match the rest exactly, so cut-off records and trailing bytes are both
    // refused.
    if (length == 0 || length > maximumPathLength || record.size() - headerLength != length) {
        throwNotAGrant();
    }
    const std::string_view text(reinterpret_cast<const char*>(record.data() + headerLength), length);
    // A zero byte would end the path early once it is passed on as a C string.
    if (text.front() != '/' || text.find('\0') != std::string_view::npos) {
        throwNotAGrant();
    }
    return FolderGrant{std::filesystem::path(std::string(text)), readBigEndian(record.subspan(fields, 8)),
                       readBigEndian(record.subspan(fields + 8, 8))};
}

} // namespace quillmark
