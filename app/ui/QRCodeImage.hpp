#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace quillmark {

// The QR code of a text: its UTF-8 bytes encoded at error-correction level M, every module
// 10 × 10 pixels, black on white; the white card the view draws around it is the quiet zone.
// Nothing when the text cannot be encoded (empty, or too long for the largest version at that level).
class QRCodeImage {
public:
    static constexpr int pixelsPerModule = 10;

    static std::optional<QImage> makeImage(const QString& text);
};

} // namespace quillmark
