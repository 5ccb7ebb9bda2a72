#pragma once

#include <boost/url/url.hpp>
#include <filesystem>

namespace quillmark {

// Marks a downloaded file with where it came from. Throws when the mark cannot be set.
class QuillmarkUpdateArtifactQuarantining {
public:
    virtual ~QuillmarkUpdateArtifactQuarantining() = default;

    virtual void quarantine(const std::filesystem::path& file, const boost::urls::url& downloadURL) = 0;
};

} // namespace quillmark
