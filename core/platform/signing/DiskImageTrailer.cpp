#include "platform/signing/DiskImageTrailer.hpp"

#include "platform/BigEndian.hpp"

#include <algorithm>

namespace quillmark {

std::optional<DiskImageTrailer> DiskImageTrailer::parse(std::span<const std::uint8_t> trailer) {
    if (trailer.size() != size || readBigEndian(trailer.subspan(0, 4)) != signature ||
        readBigEndian(trailer.subspan(4, 4)) != supportedVersion) {
        return std::nullopt;
    }
    DiskImageTrailer parsed;
    std::copy(trailer.begin(), trailer.end(), parsed.bytes.begin());
    parsed.codeSignatureOffset = readBigEndian(trailer.subspan(codeSignatureOffsetField, 8));
    parsed.codeSignatureLength = readBigEndian(trailer.subspan(codeSignatureLengthField, 8));
    return parsed;
}

bool DiskImageTrailer::hasConsistentSignatureRange(std::uint64_t imageSize) const {
    if (imageSize < size || codeSignatureOffset == 0) {
        return false;
    }
    const std::uint64_t trailerOffset = imageSize - size;
    return codeSignatureOffset < trailerOffset &&
           trailerOffset - codeSignatureOffset == codeSignatureLength &&
           codeSignatureLength <= maximumCodeSignatureBytes;
}

std::array<std::uint8_t, DiskImageTrailer::size> DiskImageTrailer::signedForm() const {
    auto form = bytes;
    std::fill_n(form.begin() + codeSignatureLengthField, 8, std::uint8_t{0});
    return form;
}

} // namespace quillmark
