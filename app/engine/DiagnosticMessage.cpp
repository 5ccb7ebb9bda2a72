/*
 * Turns a captured exception into one localized sentence by rethrowing it and letting the catch
 * clauses sort it by type. Folder and transport errors are split further by their kind. Whatever
 * no clause or case answers falls through to the general sentence at the end.
 */
#include "engine/DiagnosticMessage.hpp"

#include "delivery/NtfyTransportError.hpp"
#include "intake/NotificationDatabaseError.hpp"
#include "intake/ScopedFolderPermissionError.hpp"
#include "platform/http/NetworkError.hpp"
#include "text/Localization.hpp"

#include <string>

namespace quillmark {

std::string diagnosticMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing a null pointer is undefined, so a null error skips the handlers and gets the
        // general sentence.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const ScopedFolderPermissionError& folder) {
        switch (folder.kind()) {
        case ScopedFolderPermissionError::Kind::staleBookmark:
            return localized("Notification access expired. Reauthorize the folder.");
        case ScopedFolderPermissionError::Kind::accessDenied:
            return localized("macOS did not grant access to Notification Center.");
        case ScopedFolderPermissionError::Kind::unexpectedSelection:
            return localized("The saved folder is not the Notification Center database folder.");
        }
    } catch (const NtfyTransportError& transport) {
        switch (transport.kind()) {
        case NtfyTransportError::Kind::httpStatus:
            // The code goes in as decimal text: 503 makes the English sentence end in "(HTTP
            // 503)".
            return localizedFormat("The ntfy server rejected delivery (HTTP %@).", {std::to_string(transport.code())});
        case NtfyTransportError::Kind::invalidServerURL:
            return localized("The ntfy server address is invalid.");
        case NtfyTransportError::Kind::invalidTopic:
            return localized("The ntfy topic is invalid.");
        case NtfyTransportError::Kind::invalidResponse:
            // Leaves the switch but not the function, so an invalid response ends in the general
            // sentence.
            break;
        }
    } catch (const NetworkError&) {
        return localized("The ntfy server is temporarily unreachable.");
    } catch (const NotificationDatabaseError&) {
        return localized("Notification Center’s database could not be read. Reauthorize access or restart your Mac.");
    } catch (...) {
    }
    return localized("Forwarding stopped because of a local configuration error.");
}

} // namespace quillmark
