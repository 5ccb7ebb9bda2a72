#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view_base.hpp>
#include <string_view>

namespace quillmark {

// The URL with one path component added after its path: a "/" joins them unless the path already
// ends in one, characters a path cannot hold are percent-encoded, and a directory component ends in
// "/". "https://example.com" and "privacy" give "https://example.com/privacy"; "https://example.com/a"
// and "b" as a directory give "https://example.com/a/b/".
boost::urls::url appendingPathComponent(const boost::urls::url_view_base& url, std::string_view component,
                                        bool isDirectory = false);

} // namespace quillmark
