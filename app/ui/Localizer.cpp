/*
 * Lets QML use the C++ text functions by converting Qt strings, lists and dates to standard types,
 * calling the function of the same purpose, and converting the result back. It keeps no state, so
 * each call stands alone.
 */
#include "Localizer.hpp"

#include "text/Localization.hpp"
#include "text/RelativeDateFormatting.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace quillmark {

QString Localizer::localized(const QString& english) const {
    return QString::fromStdString(quillmark::localized(english.toStdString()));
}

namespace {

// Keeps the order of the arguments, since placeholders are filled by position.
std::vector<std::string> values(const QStringList& arguments) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        result.push_back(argument.toStdString());
    }
    return result;
}

} // namespace

QString Localizer::localizedFormat(const QString& format, const QStringList& arguments) const {
    return QString::fromStdString(quillmark::localizedFormat(format.toStdString(), values(arguments)));
}

QString Localizer::fillFormat(const QString& format, const QStringList& arguments) const {
    return QString::fromStdString(quillmark::fillFormat(format.toStdString(), values(arguments)));
}

QString Localizer::relativeDate(const QDateTime& date, const QDateTime& now) const {
    // Both times are reduced to milliseconds since the epoch, so differing time zones in the two
    // QDateTime values do not distort the distance between them.
    const Date when{std::chrono::milliseconds(date.toMSecsSinceEpoch())};
    const Date reference{std::chrono::milliseconds(now.toMSecsSinceEpoch())};
    return QString::fromStdString(relativeDateText(when, reference));
}

} // namespace quillmark
