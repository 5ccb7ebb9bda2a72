#include "QmlEngineSetup.hpp"

#include "QRCodeImage.hpp"
#include "SymbolTable.hpp"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QUrlQuery>

// Generated with the module's type registrations.
void qml_register_types_Quillmark();

namespace quillmark {

namespace {

class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override {
        // A query is still part of the id: "gear?color=%23ff0000" gives the name "gear" and the
        // colour "#ff0000". A missing or invalid colour leaves black.
        const qsizetype query = id.indexOf(QLatin1Char('?'));
        const QString name = query < 0 ? id : id.left(query);
        QColor color(Qt::black);
        if (query >= 0) {
            const QUrlQuery parameters(id.mid(query + 1));
            const QColor requested(QUrl::fromPercentEncoding(parameters.queryItemValue(QStringLiteral("color")).toUtf8()));
            if (requested.isValid()) {
                color = requested;
            }
        }
        // The symbol is requested as a square on the longer side, so 24 × 16 becomes 24 × 24.
        const int side = requestedSize.isValid() && !requestedSize.isEmpty()
                             ? qMax(requestedSize.width(), requestedSize.height())
                             : 16;
        QImage image = SymbolTable::render(name, QSize(side, side), color);
        if (size != nullptr) {
            *size = image.size();
        }
        return image;
    }
};

class QRCodeImageProvider : public QQuickImageProvider {
public:
    QRCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        // Always the full 10 pixels per module; the view scales it without smoothing.
        std::optional<QImage> image = QRCodeImage::makeImage(QUrl::fromPercentEncoding(id.toUtf8()));
        if (!image) {
            return {};
        }
        if (size != nullptr) {
            *size = image->size();
        }
        return *image;
    }
};

} // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    // The module's types register themselves when their object file is linked; out of a static
    // library it is linked only when something names it.
    [[maybe_unused]] volatile auto registration = &qml_register_types_Quillmark;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("qrcode"), new QRCodeImageProvider);
}

void chooseSceneGraphBackend() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace quillmark
