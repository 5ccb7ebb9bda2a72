/*
 * Sorts a captured exception into one localized sentence by rethrowing it and letting the catch
 * clauses match its type. Whatever yields no specific sentence, a null pointer included, reaches
 * the general one at the end, so callers get a text in each case.
 */
#include "model/ConnectionErrorMessage.hpp"

#include "delivery/KeychainStoreError.hpp"
#include "delivery/NtfyTransportError.hpp"
#include "platform/http/NetworkError.hpp"
#include "text/Localization.hpp"

namespace quillmark {

std::string connectionErrorMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so a null one skips the rethrow
        // and takes the general sentence.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const NtfyTransportError& transportError) {
        switch (transportError.kind()) {
        case NtfyTransportError::Kind::httpStatus:
            // The Retry-After date is not shown.
            return localizedFormat("The ntfy server rejected the test (HTTP %@). Check authentication and try again.",
                                   {std::to_string(transportError.code())});
        case NtfyTransportError::Kind::invalidServerURL:
            return localized("The ntfy server address is invalid.");
        case NtfyTransportError::Kind::invalidTopic:
            return localized("The ntfy topic is invalid.");
        // Leaves the switch without returning, which leads past the other handlers to the general
        // sentence.
        case NtfyTransportError::Kind::invalidResponse:
            break;
        }
    } catch (const NetworkError&) {
        return localized("The ntfy server could not be reached. Check your internet connection and server address.");
    } catch (const KeychainStoreError&) {
        return localized("The ntfy credential could not be read from Keychain.");
    } catch (...) {
    }
    return localized("The test could not be delivered. Check the connection settings and try again.");
}

} // namespace quillmark
