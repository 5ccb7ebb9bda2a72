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

QString Localizer::localizedFormat(const QString& format, const QStringList& arguments) const {
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        values.push_back(argument.toStdString());
    }
    return QString::fromStdString(quillmark::localizedFormat(format.toStdString(), values));
}

QString Localizer::relativeDate(const QDateTime& date) const {
    const Date when{std::chrono::milliseconds(date.toMSecsSinceEpoch())};
    return QString::fromStdString(relativeDateText(when, std::chrono::system_clock::now()));
}

} // namespace quillmark
