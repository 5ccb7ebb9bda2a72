#include "QRCodeImage.hpp"

#include <QByteArray>

#include <memory>
#include <qrencode.h>

namespace quillmark {

std::optional<QImage> QRCodeImage::makeImage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Binary mode: the bytes as they are, without a terminator or a byte-order mark. Empty input
    // is refused by libqrencode, as it is by the encoder this stands in for.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    const int modules = code->width;
    const int side = modules * pixelsPerModule;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte says dark or light.
            if ((code->data[y * modules + x] & 1U) == 0) {
                continue;
            }
            for (int py = 0; py < pixelsPerModule; ++py) {
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y * pixelsPerModule + py));
                for (int px = 0; px < pixelsPerModule; ++px) {
                    line[x * pixelsPerModule + px] = black;
                }
            }
        }
    }
    return image;
}

} // namespace quillmark
