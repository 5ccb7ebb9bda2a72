#pragma once

#include <boost/url/url.hpp>
#include <cstdint>
#include <string>

namespace quillmark {

// A validated offer from the update descriptor. The texts are exactly as the descriptor wrote them.
struct QuillmarkAvailableUpdate {
    std::string version;
    std::string build;
    std::string minimumMacOS;
    boost::urls::url downloadURL;
    std::string artifactFilename;
    std::int64_t artifactBytes = 0;
    // 64 lowercase hexadecimal digits.
    std::string artifactSHA256;

    // The download URL compares by its text.
    friend bool operator==(const QuillmarkAvailableUpdate& a, const QuillmarkAvailableUpdate& b) {
        return a.version == b.version && a.build == b.build && a.minimumMacOS == b.minimumMacOS &&
               a.downloadURL.buffer() == b.downloadURL.buffer() && a.artifactFilename == b.artifactFilename &&
               a.artifactBytes == b.artifactBytes && a.artifactSHA256 == b.artifactSHA256;
    }
};

} // namespace quillmark
