#pragma once

// The system symbol names the views use, drawn with the freedesktop icon theme (Adwaita) or, for
// the few without a fitting icon, with drawings of our own under :/icons/quillmark/.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

namespace quillmark {

class SymbolTable {
public:
    // Where a symbol comes from: a theme icon, or one of our drawings, and whether a badge (with an
    // exclamation mark) is drawn on it.
    struct Source {
        QString themeIcon;
        QString drawing;
        bool badge = false;
        bool exclamationBadge = false;
    };

    // The source of a symbol name; nothing known gives an empty source.
    static Source sourceOf(const QString& symbolName);

    // The symbol as a square image of `size` painted in `color`; a null image for an unknown name.
    static QImage render(const QString& symbolName, QSize size, const QColor& color);

    // The symbol at the usual icon sizes, for the tray and window icons.
    static QIcon icon(const QString& symbolName, const QColor& color);

    // Makes theme icons findable where no desktop names a theme (offscreen, a bare X server).
    static void prepareIconTheme();
};

} // namespace quillmark
