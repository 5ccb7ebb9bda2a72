#include "platform/signing/CodeSigningRequirement.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestPublisher.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmark {
namespace {

using testing::TemporaryDirectory;
using testing::TestCertificateAuthority;
using testing::TestPublisher;
using testing::TestPublisherOptions;
using Kind = QuillmarkUpdateDownloadError::Kind;
using Bytes = std::vector<std::uint8_t>;

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

// Nine and a half pages of data, so the last page is partial.
Bytes imageData() {
    Bytes data(9 * 4096 + 2048);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return data;
}

std::optional<Kind> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QuillmarkUpdateDownloadError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class SignatureVerifierTest : public ::testing::Test {
protected:
    SignatureVerifierTest() {
        writeFile(anchorsFile, anchor.certificatePEM());
        writeFile(executable, std::string("\x7f"
                                          "ELF the running application",
                                          28));
        publisher.signExecutable(executable);
    }

    SecurityFrameworkQuillmarkDMGSignatureVerifier verifier() const {
        return SecurityFrameworkQuillmarkDMGSignatureVerifier(anchorsFile, executable);
    }

    std::optional<Kind> verifyImage(const Bytes& image) {
        const auto path = directory / "Quillmark.dmg";
        writeFile(path, image);
        return failureOf([&] { verifier().verifySignature(path); });
    }

    TemporaryDirectory directory;
    TestCertificateAuthority anchor{"Quillmark Test Signing Root"};
    TestPublisher publisher{anchor};
    std::filesystem::path anchorsFile = directory / "anchors.pem";
    std::filesystem::path executable = directory / "quillmark";
};

TEST_F(SignatureVerifierTest, readsTheRunningTeamFromTheExecutablesSignature) {
    EXPECT_EQ(verifier().runningTeamIdentifier(), "ABCDE12345");
    EXPECT_EQ(SecurityFrameworkQuillmarkDMGSignatureVerifier::designatedRequirement("ABCDE12345"),
              "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
              "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = ABCDE12345");
}

TEST_F(SignatureVerifierTest, acceptsAnImageSignedByTheSameTeam) {
    EXPECT_EQ(verifyImage(publisher.signedDiskImage(imageData())), std::nullopt);
    // One byte of data, a single partial page.
    EXPECT_EQ(verifyImage(publisher.signedDiskImage(Bytes{0x42})), std::nullopt);
}

TEST_F(SignatureVerifierTest, refusesEveryImageThatIsNotTheTeamsUnchanged) {
    const Bytes data = imageData();
    const Bytes good = publisher.signedDiskImage(data);
    const std::size_t trailerStart = good.size() - 512;
    TestCertificateAuthority stranger{"Another Root"};
    struct Case {
        const char* name;
        std::function<Bytes()> image;
    };
    const std::vector<Case> cases = {
        {"signed by another team",
         [&] {
             return TestPublisher(anchor, TestPublisherOptions{"ZZZZZ99999"}).signedDiskImage(data);
         }},
        {"signed under an untrusted anchor",
         [&] {
             return TestPublisher(stranger).signedDiskImage(data);
         }},
        {"intermediate without its marker",
         [&] {
             return TestPublisher(anchor, TestPublisherOptions{"ABCDE12345", false, true})
                 .signedDiskImage(data);
         }},
        {"leaf without its marker",
         [&] {
             return TestPublisher(anchor, TestPublisherOptions{"ABCDE12345", true, false})
                 .signedDiskImage(data);
         }},
        {"a data byte changed after signing",
         [&] {
             Bytes image = good;
             image[5000] ^= 0x01;
             return image;
         }},
        {"a trailer byte changed after signing",
         [&] {
             Bytes image = good;
             image[trailerStart + 40] ^= 0x01;
             return image;
         }},
        {"a code-directory byte changed after signing",
         [&] {
             Bytes image = good;
             image[data.size() + 40] ^= 0x01;
             return image;
         }},
        {"the CMS signature cut short",
         [&] {
             Bytes image = good;
             image[trailerStart - 20] ^= 0xff;
             return image;
         }},
        {"unsigned",
         [&] {
             return testing::unsignedDiskImage(data);
         }},
        {"no trailer",
         [&] {
             return data;
         }},
        {"empty",
         [] {
             return Bytes{};
         }},
        {"trailer truncated",
         [&] {
             return Bytes(good.begin(), good.end() - 10);
         }},
        {"trailer naming a signature past the end",
         [&] {
             Bytes image = good;
             testing::writeBigEndian64(image, trailerStart + testing::trailerCodeSignatureOffsetField,
                                       good.size() + 100);
             return image;
         }},
        {"trailer naming a longer signature",
         [&] {
             Bytes image = good;
             testing::writeBigEndian64(image, trailerStart + testing::trailerCodeSignatureLengthField,
                                       1u << 31);
             return image;
         }},
        {"trailer naming a signature inside the data",
         [&] {
             Bytes image = good;
             testing::writeBigEndian64(image, trailerStart + testing::trailerCodeSignatureOffsetField, 4096);
             testing::writeBigEndian64(image, trailerStart + testing::trailerCodeSignatureLengthField,
                                       trailerStart - 4096);
             return image;
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyImage(c.image()), Kind::signatureValidationFailed) << c.name;
    }
}

TEST_F(SignatureVerifierTest, withoutAValidRunningSignatureNothingVerifies) {
    const Bytes image = publisher.signedDiskImage(imageData());
    TestCertificateAuthority stranger{"Another Root"};
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no signature file",
         [&] {
             std::filesystem::remove(executable.string() + ".p7s");
         }},
        {"a signature file that is not CMS",
         [&] {
             writeFile(executable.string() + ".p7s", std::string("garbage"));
         }},
        {"the executable changed after signing",
         [&] {
             writeFile(executable, std::string("\x7f"
                                               "ELF another application",
                                               24));
         }},
        {"signed under an untrusted anchor",
         [&] {
             TestPublisher(stranger).signExecutable(executable);
         }},
        {"a team in lower case",
         [&] {
             TestPublisher(anchor, TestPublisherOptions{"abcde12345"}).signExecutable(executable);
         }},
        {"a team of nine characters",
         [&] {
             TestPublisher(anchor, TestPublisherOptions{"ABCDE1234"}).signExecutable(executable);
         }},
        {"no anchors",
         [&] {
             std::filesystem::remove(anchorsFile);
         }},
    };
    for (const auto& c : cases) {
        writeFile(anchorsFile, anchor.certificatePEM());
        writeFile(executable, std::string("\x7f"
                                          "ELF the running application",
                                          28));
        publisher.signExecutable(executable);
        c.arrange();
        EXPECT_EQ(failureOf([&] { (void)verifier().runningTeamIdentifier(); }),
                  Kind::runningSignatureUnavailable)
            << c.name;
        EXPECT_EQ(verifyImage(image), Kind::runningSignatureUnavailable) << c.name;
    }
    // The test program itself carries no signature.
    EXPECT_EQ(failureOf([&] {
                  (void)SecurityFrameworkQuillmarkDMGSignatureVerifier(anchorsFile).runningTeamIdentifier();
              }),
              Kind::runningSignatureUnavailable);
}

TEST(CodeSigningRequirementTest, readsOnlyTheClausesOfAPublisherRequirement) {
    using Clause = CodeSigningRequirement::Clause;
    const auto parsed = CodeSigningRequirement::parse(
        SecurityFrameworkQuillmarkDMGSignatureVerifier::designatedRequirement("ABCDE12345"));
    ASSERT_TRUE(parsed);
    const std::vector<Clause> expected = {
        {Clause::Kind::trustedAnchor, 0, ""},
        {Clause::Kind::extensionExists, 1, "1.2.840.113635.100.6.2.6"},
        {Clause::Kind::extensionExists, 0, "1.2.840.113635.100.6.1.13"},
        {Clause::Kind::subjectOrganizationalUnit, 0, "ABCDE12345"},
    };
    EXPECT_EQ(parsed->clauses(), expected);

    for (const char* refused : {
             "",
             "anchor apple",
             "anchor apple generic and",
             "anchor apple generic or certificate leaf[subject.OU] = ABCDE12345",
             "certificate leaf[subject.CN] = Quillmark",
             "certificate leaf[subject.OU] = \"ABCDE12345\"",
             "certificate leaf[subject.OU] exists",
             "certificate leaf[field.1.2.3] = x",
             "certificate leaf[field.1..2] exists",
             "certificate root[field.1.2] exists",
             "certificate leaf [field.1.2] exists",
             "identifier \"app.quillmark\"",
             "!anchor apple generic",
         }) {
        EXPECT_FALSE(CodeSigningRequirement::parse(refused)) << refused;
    }
}

} // namespace
} // namespace quillmark
