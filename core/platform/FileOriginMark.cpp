/*
 * Writes and reads a download's origin as extended attributes, using the calls that act on a
 * symbolic link itself. apply stores the address twice, once alone for other programs and once
 * inside the JSON record; read uses only the record. Writing reports failures by exception,
 * whereas reading turns every failed lookup or malformed record into nothing.
 */
#include "platform/FileOriginMark.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <sys/xattr.h>
#include <system_error>
#include <vector>

namespace quillmark {

namespace {

// These names are part of the stored format: apply and read share them, and changing one makes
// records on existing files unreadable.
constexpr const char* typeKey = "LSQuarantineType";
constexpr const char* agentNameKey = "LSQuarantineAgentName";
constexpr const char* agentIdentifierKey = "LSQuarantineAgentBundleIdentifier";
constexpr const char* timeKey = "LSQuarantineTimeStamp";
constexpr const char* dataURLKey = "LSQuarantineDataURL";

void setAttribute(const std::filesystem::path& file, std::string_view name, std::string_view value) {
    if (::lsetxattr(file.c_str(), std::string(name).c_str(), value.data(), value.size(), 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "setting " + std::string(name));
    }
}

std::optional<std::string> attribute(const std::filesystem::path& file, std::string_view name) {
    const std::string key(name);
    // A zero size only asks for the value's length, which then sizes the buffer.
    const ssize_t size = ::lgetxattr(file.c_str(), key.c_str(), nullptr, 0);
    if (size < 0) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t read = ::lgetxattr(file.c_str(), key.c_str(), value.data(), value.size());
    if (read < 0) {
        return std::nullopt;
    }
    // The value may have shrunk between the two calls, so the second length counts. If it grew
    // instead, the second call fails and the result is nothing.
    value.resize(static_cast<std::size_t>(read));
    return value;
}

} // namespace

void FileOriginMark::apply(const std::filesystem::path& file) const {
    const nlohmann::json record = {
        {typeKey, type},
        {agentNameKey, agentName},
        {agentIdentifierKey, agentIdentifier},
        {timeKey, secondsSince1970(time)},
        {dataURLKey, dataURL},
    };
    setAttribute(file, originURLAttribute, dataURL);
    setAttribute(file, recordAttribute, record.dump());
}

std::optional<FileOriginMark> FileOriginMark::read(const std::filesystem::path& file) {
    const auto text = attribute(file, recordAttribute);
    if (!text) {
        return std::nullopt;
    }
    try {
        const auto record = nlohmann::json::parse(*text);
        // The values are given by position and must follow the order of the struct's fields.
        return FileOriginMark{record.at(typeKey).get<std::string>(),
                              record.at(agentNameKey).get<std::string>(),
                              record.at(agentIdentifierKey).get<std::string>(),
                              dateFromSecondsSince1970(record.at(timeKey).get<double>()),
                              record.at(dataURLKey).get<std::string>()};
    } catch (const nlohmann::json::exception&) {
        // Invalid JSON, a missing key and a value of the wrong type all throw types derived from
        // this exception, so no partly filled mark is returned.
        return std::nullopt;
    }
}

} // namespace quillmark
