/*
 * Owns an open folder descriptor and closes it once. A descriptor of -1 means nothing is held;
 * moving leaves that value behind, so the source's destructor closes nothing.
 */
#include "intake/ScopedFolderAccess.hpp"

#include <unistd.h>

#include <utility>

namespace quillmark {

ScopedFolderAccess::ScopedFolderAccess(std::filesystem::path directoryURL, int descriptor)
    : m_directoryURL(std::move(directoryURL)), m_descriptor(descriptor) {}

ScopedFolderAccess::ScopedFolderAccess(ScopedFolderAccess&& other) noexcept
    : m_directoryURL(std::move(other.m_directoryURL)), m_descriptor(std::exchange(other.m_descriptor, -1)) {}

ScopedFolderAccess& ScopedFolderAccess::operator=(ScopedFolderAccess&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten unclosed.
        close();
        m_directoryURL = std::move(other.m_directoryURL);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

ScopedFolderAccess::~ScopedFolderAccess() { close(); }

void ScopedFolderAccess::close() noexcept {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        // The system may reuse the number, so a second close must not reach it.
        m_descriptor = -1;
    }
}

} // namespace quillmark
