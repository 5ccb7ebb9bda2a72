#include "SymbolTable.hpp"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

namespace quillmark {

namespace {

using Source = SymbolTable::Source;

const QHash<QString, Source>& table() {
    static const QHash<QString, Source> symbols = [] {
        const QString notifications = QStringLiteral("preferences-system-notifications-symbolic");
        QHash<QString, Source> t;
        auto theme = [&t](const char* name, const char* icon) {
            t.insert(QString::fromLatin1(name), Source{QString::fromLatin1(icon), {}, false, false});
        };
        auto drawn = [&t](const char* name, const char* file) {
            t.insert(QString::fromLatin1(name),
                     Source{{}, QStringLiteral(":/icons/quillmark/") + QString::fromLatin1(file), false, false});
        };
        t.insert(QStringLiteral("bell.and.waves.left.and.right.fill"),
                 Source{{}, QStringLiteral(":/icons/quillmark/bell-waves-symbolic.svg"), false, false});
        theme("bell.slash", "notifications-disabled-symbolic");
        t.insert(QStringLiteral("bell.badge"), Source{notifications, {}, true, false});
        t.insert(QStringLiteral("bell.badge.exclamationmark"), Source{notifications, {}, true, true});
        // Adwaita's mail-send is a tray with an arrow: sent would look like queued.
        drawn("paperplane", "paperplane-symbolic.svg");
        drawn("paperplane.fill", "paperplane-fill-symbolic.svg");
        theme("doc.on.doc", "edit-copy-symbolic");
        theme("exclamationmark.triangle.fill", "dialog-warning-symbolic");
        // Adwaita's dialog-information is a light bulb; the "i" in a circle is help-about.
        theme("info.circle", "help-about-symbolic");
        theme("info.circle.fill", "help-about-symbolic");
        theme("checkmark.circle.fill", "emblem-ok-symbolic");
        theme("checkmark.seal.fill", "emblem-ok-symbolic");
        theme("checkmark.shield.fill", "security-high-symbolic");
        theme("lock.shield", "security-high-symbolic");
        theme("exclamationmark.shield.fill", "security-low-symbolic");
        theme("power", "system-shutdown-symbolic");
        theme("gearshape", "emblem-system-symbolic");
        theme("macwindow", "window-new-symbolic");
        theme("square.grid.2x2", "view-app-grid-symbolic");
        theme("folder", "folder-symbolic");
        theme("folder.badge.gearshape", "folder-symbolic");
        theme("key.fill", "dialog-password-symbolic");
        theme("pause.circle.fill", "media-playback-pause-symbolic");
        theme("arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic");
        theme("arrow.trianglehead.2.clockwise.rotate.90", "emblem-synchronizing-symbolic");
        // Adwaita's software-update-available is a rosette without an arrow.
        drawn("arrow.down.circle", "arrow-down-circle-symbolic.svg");
        drawn("arrow.down.circle.fill", "arrow-down-circle-fill-symbolic.svg");
        theme("desktopcomputer.trianglebadge.exclamationmark", "computer-fail-symbolic");
        theme("antenna.radiowaves.left.and.right", "network-wireless-symbolic");
        theme("xmark", "window-close-symbolic");
        theme("largecircle.fill.circle", "radio-checked-symbolic");
        theme("circle", "radio-symbolic");
        theme("eye.slash.fill", "view-conceal-symbolic");
        theme("iphone.gen3", "phone-apple-iphone-symbolic");
        // Adwaita's phone has no arrow: the test step would look like the subscribe step.
        drawn("iphone.and.arrow.forward", "iphone-arrow-forward-symbolic.svg");
        theme("person.crop.circle.badge.xmark", "avatar-default-symbolic");
        theme("hand.raised", "preferences-system-privacy-symbolic");
        theme("hand.raised.fill", "preferences-system-privacy-symbolic");
        // Adwaita has neither; its gears would repeat the General tab.
        drawn("stethoscope", "stethoscope-symbolic.svg");
        drawn("hammer.fill", "hammer-fill-symbolic.svg");
        theme("lock.trianglebadge.exclamationmark.fill", "changes-prevent-symbolic");
        drawn("tray", "tray-symbolic.svg");
        drawn("tray.full.fill", "tray-full-symbolic.svg");
        drawn("qrcode", "qrcode-symbolic.svg");
        drawn("gauge.with.dots.needle.67percent", "gauge-symbolic.svg");
        return t;
    }();
    return symbols;
}

// Keeps the transparency of the shape and replaces its colours. SourceIn multiplies the fill by
// the alpha already there: filling with opaque red turns a half-transparent grey pixel into
// half-transparent red and leaves an empty pixel empty.
QImage tinted(const QImage& shape, const QColor& color) {
    QImage result = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

// A round badge at the top-trailing corner, set off from the symbol by a transparent ring.
void drawBadge(QImage& image, const QColor& color, bool exclamation) {
    // All measures are fractions of the width, so the badge keeps its proportions at each size;
    // the image is taken to be square. For a side of 100 the radius is 20 and the centre (78, 22),
    // which leaves a margin of 2 at the top and right. The cleared circle has radius 29, so a ring
    // 9 wide stays empty around the badge.
    const qreal side = image.width();
    const qreal radius = side * 0.2;
    const QPointF centre(side - radius - side * 0.02, radius + side * 0.02);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clear erases whatever the shape covers. The colour of the brush does not matter, but without
    // a brush the ellipse would not be filled and nothing would be erased.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, radius * 1.45, radius * 1.45);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
    // The mark is cut out of the badge rather than painted, so the background shows through it.
    // For a side of 100 the stroke is 6.8 wide and runs from y 9.6 to 25.2, and the dot around y
    // 32 has a radius of about 4.1, which leaves a small gap between them.
    if (exclamation) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        const qreal w = radius * 0.34;
        painter.drawRoundedRect(QRectF(centre.x() - w / 2, centre.y() - radius * 0.62, w, radius * 0.78), w / 2, w / 2);
        painter.drawEllipse(QPointF(centre.x(), centre.y() + radius * 0.5), w * 0.6, w * 0.6);
    }
}

} // namespace

// value() returns a default Source for an unknown name; render() recognises it by its two empty
// strings.
SymbolTable::Source SymbolTable::sourceOf(const QString& symbolName) { return table().value(symbolName); }

QImage SymbolTable::render(const QString& symbolName, QSize size, const QColor& color) {
    const Source source = sourceOf(symbolName);
    if (source.themeIcon.isEmpty() && source.drawing.isEmpty()) {
        return {};
    }
    // The shorter edge decides, with a minimum of 1: 24 × 16 gives a 16 × 16 image, and an empty
    // size still gives one pixel.
    const int side = qMax(1, qMin(size.width(), size.height()));
    const QIcon icon = source.themeIcon.isEmpty() ? QIcon(source.drawing) : QIcon::fromTheme(source.themeIcon);
    if (icon.isNull()) {
        return {};
    }
    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and any left over would show up as colour after
    // tinting.
    shape.fill(Qt::transparent);
    {
        // The inner block ends the painter before tinted() reads the image.
        QPainter painter(&shape);
        icon.paint(&painter, shape.rect());
    }
    QImage result = tinted(shape, color);
    if (source.badge) {
        drawBadge(result, color, source.exclamationBadge);
    }
    return result;
}

// Renders each size on its own instead of scaling one image, so the badge and its ring are drawn
// for the pixels at hand. When no size can be rendered the result is a null icon.
QIcon SymbolTable::icon(const QString& symbolName, const QColor& color) {
    QIcon result;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        const QImage image = render(symbolName, QSize(side, side), color);
        if (!image.isNull()) {
            result.addPixmap(QPixmap::fromImage(image));
        }
    }
    return result;
}

void SymbolTable::prepareIconTheme() {
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // A theme named by the desktop is kept, with Adwaita only as fallback. hicolor is the common
    // base theme of the icon theme specification, so it is treated like no theme at all.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor")) {
        return;
    }
    QStringList paths = QIcon::themeSearchPaths();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    // Empty parts are skipped, so /opt/share::/usr/share adds /opt/share/icons and
    // /usr/share/icons. Paths already known keep their place, and new ones are searched after
    // them.
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons)) {
            paths.append(icons);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

} // namespace quillmark
