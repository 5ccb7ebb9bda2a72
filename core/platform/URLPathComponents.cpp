/*
 * Edits the path in its encoded form, so existing escapes are not encoded twice, and leaves the
 * query and fragment as they were.
 */
#include "platform/URLPathComponents.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <string>

namespace quillmark {

boost::urls::url appendingPathComponent(const boost::urls::url_view_base& url, std::string_view component,
                                        bool isDirectory) {
    std::string path(url.encoded_path());
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    // Slashes stay unencoded, so "a/b" adds two segments, while "?" becomes "%3F".
    path += boost::urls::encode(component, boost::urls::pchars + '/');
    if (isDirectory && path.back() != '/') {
        path += '/';
    }
    boost::urls::url result(url);
    result.set_encoded_path(path);
    return result;
}

} // namespace quillmark
