/*
 * Builds a web download mark from the clock and the download address and applies it to the file.
 */
#include "updates/FoundationQuillmarkUpdateArtifactQuarantiner.hpp"

#include "platform/FileOriginMark.hpp"

#include <chrono>

namespace quillmark {

// Calling an empty std::function would throw, so the default argument is replaced here and m_now
// can be called without a check.
FoundationQuillmarkUpdateArtifactQuarantiner::FoundationQuillmarkUpdateArtifactQuarantiner(Now now)
    : m_now(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {}

void FoundationQuillmarkUpdateArtifactQuarantiner::quarantine(const std::filesystem::path& file,
                                                              const boost::urls::url& downloadURL) {
    const FileOriginMark mark{std::string(FileOriginMark::webDownloadType), "Quillmark", "app.quillmark",
                              m_now(), std::string(downloadURL.buffer())};
    mark.apply(file);
}

} // namespace quillmark
