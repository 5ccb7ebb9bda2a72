#pragma once

#include "platform/Error.hpp"

#include <string>

namespace quillmark {

// Why the granted folder cannot be used.
class ScopedFolderPermissionError : public Error {
public:
    enum class Kind {
        // The chosen or resolved folder is not the expected one; both paths normalized.
        unexpectedSelection,
        // The grant no longer leads to the folder it was made for.
        staleBookmark,
        // The folder cannot be opened for reading (also: no grant is stored at all).
        accessDenied,
    };

    static ScopedFolderPermissionError unexpectedSelection(std::string expected, std::string selected);
    static ScopedFolderPermissionError staleBookmark();
    static ScopedFolderPermissionError accessDenied();

    Kind kind() const { return m_kind; }
    // Set for unexpectedSelection only.
    const std::string& expected() const { return m_expected; }
    const std::string& selected() const { return m_selected; }

    bool operator==(const ScopedFolderPermissionError& other) const {
        return m_kind == other.m_kind && m_expected == other.m_expected && m_selected == other.m_selected;
    }

private:
    ScopedFolderPermissionError(Kind kind, std::string expected, std::string selected);

    Kind m_kind;
    std::string m_expected;
    std::string m_selected;
};

} // namespace quillmark
