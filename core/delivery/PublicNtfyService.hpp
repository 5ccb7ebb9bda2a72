#pragma once

#include <string_view>

namespace quillmark {

// The public ntfy service: the default server of a new installation, and the host whose
// publishes are counted against its daily allowance.
inline constexpr std::string_view publicNtfyHost = "ntfy.sh";
inline constexpr std::string_view publicNtfyEndpoint = "https://ntfy.sh";
static_assert(publicNtfyEndpoint.substr(std::string_view("https://").size()) == publicNtfyHost);

// The ntfy client app's bundle identifier: notifications it shows on this computer are the
// user's own forwarded ones coming back, so they are never forwarded again.
inline constexpr std::string_view ntfyClientAppIdentifier = "io.heckel.ntfy";

} // namespace quillmark
