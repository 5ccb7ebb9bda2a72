/*
 * Passes a local path to the desktop as a file URL and returns Qt's answer.
 */
#include "QtFileOpener.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quillmark {

bool QtFileOpener::open(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

} // namespace quillmark
