/*
 * Looks texts up through gettext and fills their placeholders. Each lookup first makes sure that
 * both domains are bound to a catalog folder, which happens once, on first need, unless
 * setCatalogDirectory has already chosen one. The folder and the bound flag are shared by the
 * whole process and guarded by one mutex, while fillFormat and catalogDirectoryFor touch no shared
 * state.
 */
#include "text/Localization.hpp"

#include "BuildConfiguration.hpp"
#include "platform/RunningExecutable.hpp"

#include <libintl.h>

#include <mutex>

namespace quillmark {

namespace {

struct Catalogs {
    std::mutex mutex;
    std::filesystem::path directory;
    bool bound = false;
};

// Built on first use, so a lookup during another file's static initialisation finds it ready.
Catalogs& catalogs() {
    static Catalogs instance;
    return instance;
}

// The caller holds state.mutex. The codeset call makes gettext return UTF-8 whatever encoding the
// locale uses.
void bindLocked(Catalogs& state, const std::filesystem::path& directory) {
    state.directory = directory;
    for (const char* domain : {applicationTextDomain, coreTextDomain}) {
        bindtextdomain(domain, directory.c_str());
        bind_textdomain_codeset(domain, "UTF-8");
    }
    state.bound = true;
}

std::filesystem::path defaultCatalogDirectory() {
    try {
        return catalogDirectoryFor(runningExecutable());
    } catch (const std::filesystem::filesystem_error&) {
        // No /proc to tell where the program is: where the configured install put the catalogs.
        return std::filesystem::path(QUILLMARK_INSTALL_LOCALEDIR);
    }
}

// The lock ends with this function; callers such as catalogDirectory lock the same non-recursive
// mutex afterwards and would otherwise deadlock.
void ensureBound() {
    Catalogs& state = catalogs();
    std::lock_guard lock(state.mutex);
    if (!state.bound) {
        bindLocked(state, defaultCatalogDirectory());
    }
}

std::string lookup(const char* domain, std::string_view english) {
    if (english.empty()) {
        // gettext maps the empty key to the catalog's header.
        return {};
    }
    ensureBound();
    const std::string key(english);
    // Without a translation dgettext returns the key's own pointer, so the result is copied into a
    // string before key is destroyed.
    return dgettext(domain, key.c_str());
}

} // namespace

std::string localized(std::string_view english) { return lookup(applicationTextDomain, english); }

std::string localizedCore(std::string_view english) { return lookup(coreTextDomain, english); }

std::string localizedFormat(std::string_view format, const std::vector<std::string>& arguments) {
    return fillFormat(localized(format), arguments);
}

// One pass from left to right; inserted arguments are not scanned again, so a "%@" inside one
// stays text. Positional placeholders do not advance nextArgument: "%2$@ of %@" with "a" and "b"
// gives "b of a".
std::string fillFormat(std::string_view format, const std::vector<std::string>& arguments) {
    std::string result;
    result.reserve(format.size());
    std::size_t nextArgument = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            result.push_back(c);
            ++i;
            continue;
        }
        if (format[i + 1] == '%') {
            result.push_back('%');
            i += 2;
            continue;
        }
        if (format[i + 1] == '@') {
            if (nextArgument < arguments.size()) {
                result += arguments[nextArgument++];
            } else {
                result.append("%@");
            }
            i += 2;
            continue;
        }
        // Positional form "%N$@", which translations use to reorder arguments.
        std::size_t j = i + 1;
        std::size_t position = 0;
        // The bound keeps position from overflowing: it stops at four digits at most, so
        // "%12345$@" meets a "5" where "$" is needed and stays as written.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && position < 1000) {
            position = position * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        if (j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@' && position >= 1 &&
            position <= arguments.size()) {
            result += arguments[position - 1];
            i = j + 2;
            continue;
        }
        // Only the percent sign is copied; what follows goes through the loop as ordinary text, so
        // "%5d" comes out unchanged.
        result.push_back(c);
        ++i;
    }
    return result;
}

std::filesystem::path catalogDirectoryFor(const std::filesystem::path& executable) {
    // Compares the paths as text, without resolving symbolic links. For a build folder /b,
    // /b/bin/app gives "bin/app", which is inside, and /opt/app gives "../opt/app", which is not.
    // An empty result means the two cannot be related, such as a relative path against an absolute
    // one.
    const std::filesystem::path fromBuildTree =
        executable.lexically_normal().lexically_relative(std::filesystem::path(QUILLMARK_BUILD_DIR).lexically_normal());
    if (!fromBuildTree.empty() && *fromBuildTree.begin() != "..") {
        return std::filesystem::path(QUILLMARK_BUILD_LOCALEDIR);
    }
    return (executable.parent_path() / QUILLMARK_LOCALEDIR_FROM_BINDIR).lexically_normal();
}

std::filesystem::path catalogDirectory() {
    ensureBound();
    Catalogs& state = catalogs();
    std::lock_guard lock(state.mutex);
    return state.directory;
}

void setCatalogDirectory(const std::filesystem::path& directory) {
    Catalogs& state = catalogs();
    std::lock_guard lock(state.mutex);
    bindLocked(state, directory);
}

} // namespace quillmark
