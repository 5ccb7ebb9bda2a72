#pragma once

// The string table as QML sees it: the same gettext domain and lookups as the C++ side, so
// `make pot` extracts L10n.localized("…") and L10n.localizedFormat("…", […]) from the views too.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillmark {

class Localizer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

public:
    using QObject::QObject;

    // The English text looked up in the application's string table.
    Q_INVOKABLE QString localized(const QString& english) const;
    // The format looked up, then each "%@" filled with the next argument.
    Q_INVOKABLE QString localizedFormat(const QString& format, const QStringList& arguments) const;
    // Fills each "%@" of an already localized format with the next argument.
    Q_INVOKABLE QString fillFormat(const QString& format, const QStringList& arguments) const;
    // The date relative to `now` in the current locale, for example "5 minutes ago" or "yesterday".
    Q_INVOKABLE QString relativeDate(const QDateTime& date, const QDateTime& now) const;
};

} // namespace quillmark
