/*
 * Holds the credentials of a publish as one of two alternatives, with equality and a hash so that
 * values can be compared and used as hash keys. The factories pick the alternative, and the hash
 * branches on whichever is active.
 */
#pragma once

#include "platform/Hashing.hpp"

#include <string>
#include <utility>
#include <variant>

namespace quillmark {

// How a publish authenticates to a self-hosted ntfy server: a bearer token, or a user name and
// password. No authentication is an absent (std::optional) value.
struct NtfyAuthentication {
    struct Bearer {
        std::string token;
        friend bool operator==(const Bearer&, const Bearer&) = default;
    };
    struct Basic {
        std::string username;
        std::string password;
        friend bool operator==(const Basic&, const Basic&) = default;
    };

    std::variant<Bearer, Basic> method;

    static NtfyAuthentication bearer(std::string token) { return {Bearer{std::move(token)}}; }
    static NtfyAuthentication basic(std::string username, std::string password) {
        return {Basic{std::move(username), std::move(password)}};
    }

    friend bool operator==(const NtfyAuthentication&, const NtfyAuthentication&) = default;
};

} // namespace quillmark

// The leading 0 or 1 mixes the active alternative into the hash beside its fields. A field added
// to Bearer or Basic joins the defaulted == by itself, but reaches the hash only when it is passed
// here.
template <> struct std::hash<quillmark::NtfyAuthentication> {
    std::size_t operator()(const quillmark::NtfyAuthentication& authentication) const noexcept {
        if (const auto* bearer = std::get_if<quillmark::NtfyAuthentication::Bearer>(&authentication.method)) {
            return quillmark::hashFields(std::size_t{0}, bearer->token);
        }
        const auto& basic = std::get<quillmark::NtfyAuthentication::Basic>(authentication.method);
        return quillmark::hashFields(std::size_t{1}, basic.username, basic.password);
    }
};
