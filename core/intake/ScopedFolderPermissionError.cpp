/*
 * Builds the folder permission failures, each kind through its own factory. The factories call the
 * private constructor, which has the message composed for the base class and then keeps the kind
 * and both paths, so callers can branch on the kind instead of reading the text.
 */
#include "intake/ScopedFolderPermissionError.hpp"

namespace quillmark {

namespace {

std::string describe(ScopedFolderPermissionError::Kind kind, const std::string& expected,
                     const std::string& selected) {
    switch (kind) {
    case ScopedFolderPermissionError::Kind::unexpectedSelection:
        return "unexpected folder " + selected + " (expected " + expected + ")";
    case ScopedFolderPermissionError::Kind::staleBookmark:
        return "stale folder bookmark";
    case ScopedFolderPermissionError::Kind::accessDenied:
        return "folder access denied";
    }
    // Reached only by a value outside the enumeration, since each named kind returns above.
    return "folder permission error";
}

} // namespace

// The base is initialized before the members, so describe still sees both strings whole; the moves
// empty them only afterwards.
ScopedFolderPermissionError::ScopedFolderPermissionError(Kind kind, std::string expected, std::string selected)
    : Error(describe(kind, expected, selected)), m_kind(kind), m_expected(std::move(expected)),
      m_selected(std::move(selected)) {}

ScopedFolderPermissionError ScopedFolderPermissionError::unexpectedSelection(std::string expected,
                                                                             std::string selected) {
    return {Kind::unexpectedSelection, std::move(expected), std::move(selected)};
}

ScopedFolderPermissionError ScopedFolderPermissionError::staleBookmark() { return {Kind::staleBookmark, {}, {}}; }

ScopedFolderPermissionError ScopedFolderPermissionError::accessDenied() { return {Kind::accessDenied, {}, {}}; }

} // namespace quillmark
