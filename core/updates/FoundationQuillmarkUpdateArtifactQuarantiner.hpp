#pragma once

#include "platform/Dates.hpp"
#include "updates/QuillmarkUpdateArtifactQuarantining.hpp"

#include <functional>

namespace quillmark {

// Marks the downloaded image as a web download by "Quillmark" ("app.quillmark"), at the current
// time, from the download address (see FileOriginMark). A file system that refuses user extended
// attributes makes the mark fail.
class FoundationQuillmarkUpdateArtifactQuarantiner final : public QuillmarkUpdateArtifactQuarantining {
public:
    using Now = std::function<Date()>;

    // The system clock tells the time unless a test gives its own.
    explicit FoundationQuillmarkUpdateArtifactQuarantiner(Now now = {});

    // Throws std::system_error when the mark cannot be set.
    void quarantine(const std::filesystem::path& file, const boost::urls::url& downloadURL) override;

private:
    Now m_now;
};

} // namespace quillmark
