// The disk-image signature check (DiskImageSignature::verify) on images a publisher signs and on
// images whose signature is crafted to make a reader copy one blob per index entry. Prints, per
// image, the median wall-clock time of the check and the bytes it allocates (C++ allocations; the
// signature buffer is one of them): both should grow with the image, never with the square of its
// signature.
#include "platform/signing/CodeSignatureError.hpp"
#include "platform/signing/DiskImageSignature.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/TestPublisher.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocatedBytes{0};

} // namespace

void* operator new(std::size_t size) {
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace quillmark;
using Bytes = std::vector<std::uint8_t>;

struct Figures {
    double milliseconds = 0;
    std::size_t bytes = 0;
    bool verified = false;
};

Figures check(const std::filesystem::path& image, const std::string& anchors) {
    std::vector<double> times;
    Figures figures;
    for (int run = 0; run < 5; ++run) {
        const std::size_t before = allocatedBytes.load();
        const auto start = std::chrono::steady_clock::now();
        try {
            (void)DiskImageSignature::verify(image, anchors);
            figures.verified = true;
        } catch (const CodeSignatureError&) {
            figures.verified = false;
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        figures.bytes = allocatedBytes.load() - before;
    }
    std::sort(times.begin(), times.end());
    figures.milliseconds = times[times.size() / 2];
    return figures;
}

void report(const testing::TemporaryDirectory& folder, const std::string& anchors, const char* kind,
            std::size_t sizeLabel, const Bytes& image) {
    const auto path = folder / "image.dmg";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const auto figures = check(path, anchors);
    std::printf("%-34s %10zu KiB %12zu %10.2f ms %14zu %s\n", kind, sizeLabel / 1024, image.size(),
                figures.milliseconds, figures.bytes, figures.verified ? "verified" : "refused");
}

} // namespace

int main() {
    testing::TemporaryDirectory folder;
    testing::TestCertificateAuthority anchor("Quillmark Bench Signing Root");
    testing::TestPublisher publisher(anchor);
    std::printf("%-34s %14s %12s %13s %14s\n", "image", "size", "image bytes", "median", "allocated");
    for (const std::size_t signatureBytes : {64u << 10, 256u << 10, 1u << 20, 4u << 20}) {
        report(folder, anchor.certificatePEM(), "signature of many entries, one blob", signatureBytes,
               testing::manyEntriesOneBlobDiskImage(signatureBytes));
    }
    for (const std::size_t dataBytes : {1u << 20, 16u << 20, 64u << 20}) {
        Bytes data(dataBytes);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        report(folder, anchor.certificatePEM(), "signed image of that much data", dataBytes,
               publisher.signedDiskImage(data));
    }
    return 0;
}
