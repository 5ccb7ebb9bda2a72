#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view_base.hpp>
#include <string_view>

namespace quillmark {

// The address rules of the update check. Host and path are compared percent-decoded, scheme and
// host without regard to letter case.

// Where the update descriptor lives below the product site.
inline constexpr std::string_view updateDescriptorPath = ".well-known/quillmark-update.json";

// The site URL followed by the descriptor path (a site with a path keeps it); no checks.
boost::urls::url updateDescriptorURL(const boost::urls::url_view_base& site);

// An https URL with a host and without user, password, query or fragment (present but empty counts).
bool isValidSiteURL(const boost::urls::url_view_base& url);

// The candidate passes the site test and equals the configured site in every component once both
// are normalized: scheme and host lowercased, a port of 443 dropped, the path "/" read as empty.
bool isSameSite(const boost::urls::url_view_base& candidate, const boost::urls::url_view_base& site);

// An https download address with a host and a path, without user, password, query or fragment, on
// the origin (scheme, host, port with 443 as the https default) of the configured site.
bool isSameOriginDownload(const boost::urls::url_view_base& download, const boost::urls::url_view_base& site);

// A disk-image name of ASCII letters, digits, ".", "_" and "-" ending in ".dmg" (not "." or "..").
bool isValidArtifactFilename(std::string_view filename);

// A SHA-256 digest as 64 lower-case hexadecimal digits.
bool isLowercaseSHA256Digest(std::string_view digest);

} // namespace quillmark
