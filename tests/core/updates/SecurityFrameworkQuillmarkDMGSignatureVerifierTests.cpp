#include "platform/signing/CodeSigningRequirement.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestPublisher.hpp"
#include "updates/QuillmarkUpdateDownloadError.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"

#include <algorithm>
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
    // Truncation matters because tests reuse the same paths: a shorter image written over a longer
    // one must not keep the old tail. The stream closes when the function returns, so the bytes
    // are on file before a verifier opens it.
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
        // The values wrap modulo 256, giving 7, 38, 69 and so on, with i = 9 giving 286 - 256 =
        // 30. The content is therefore the same on every call, so separate calls to imageData()
        // can be signed and compared as one image.
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return data;
}

// Turns an outcome into a value the tests can compare: the error's kind when the action throws a
// download error, nullopt when it returns normally. Any other exception type passes through and
// fails the test instead of being mistaken for a refusal.
std::optional<Kind> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QuillmarkUpdateDownloadError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Gives every test a trusted root, a publisher below it and a signed executable acting as the
// running program. GoogleTest builds a new fixture for each test, so files damaged by one test do
// not reach another.
class SignatureVerifierTest : public ::testing::Test {
protected:
    SignatureVerifierTest() {
        writeFile(anchorsFile, anchor.certificatePEM());
        // The literal is split after \x7f because a hex escape takes every hex digit that follows,
        // and the E of ELF is one. The count 28 is the escape byte plus the 27 characters after
        // it, and has to change along with the text.
        writeFile(executable, std::string("\x7f"
                                          "ELF the running application",
                                          28));
        // Signing comes after the write because the signature covers the file's content; the
        // mismatch case further down relies on exactly that.
        publisher.signExecutable(executable);
    }

    // Builds a new verifier on each call, so a test that alters the anchors or the executable
    // between calls never meets state held by an earlier object.
    SecurityFrameworkQuillmarkDMGSignatureVerifier verifier() const {
        return SecurityFrameworkQuillmarkDMGSignatureVerifier(anchorsFile, executable);
    }

    std::optional<Kind> verifyImage(const Bytes& image) {
        // Every image goes to the same path and replaces the previous one, so a test can loop over
        // many images without cleaning up.
        const auto path = directory / "Quillmark.dmg";
        writeFile(path, image);
        return failureOf([&] { verifier().verifySignature(path); });
    }

    // Declaration order is significant: the two paths below are built from the directory, and the
    // publisher from the anchor. Members are destroyed in reverse, so the directory outlives
    // everything that was made from it.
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
    // Stapled afterwards with a notarisation ticket, small or of the largest size.
    const auto parts = publisher.signatureParts(imageData());
    // The wrapper puts an 8-byte header before its payload, so the payload is 8 bytes short of the
    // wanted total. For the largest size that is 65,528 + 8 = 65,536 bytes, exactly the limit that
    // the refusal test exceeds by one.
    for (const std::size_t ticketBytes : {std::size_t{200}, std::size_t{64 * 1024}}) {
        auto entries = parts.entries();
        entries.push_back({0x10002, testing::blobWrapper(Bytes(ticketBytes - 8, 0x71))});
        EXPECT_EQ(verifyImage(testing::diskImage(parts.data, entries)), std::nullopt) << ticketBytes;
    }
}

// Every byte of the signature is either hashed, the CMS object or the ticket: each image here
// carries a valid signature over its data, laid out in a way the signing tool never writes.
TEST_F(SignatureVerifierTest, refusesEveryLayoutButTheSigningTools) {
    const auto parts = publisher.signatureParts(imageData());
    using Entries = std::vector<testing::SuperBlobEntry>;
    // Each call edits its own copy of the entries and lays out a new image around the unchanged
    // data, so cases cannot influence one another. The entries are, by index, the code directory
    // (0), the requirements (1) and the CMS signature (2); the edits below depend on those
    // positions.
    const auto with = [&](const std::function<void(Entries&)>& change) {
        Entries entries = parts.entries();
        change(entries);
        return testing::diskImage(parts.data, entries);
    };
    const Bytes blob = testing::blobWrapper(Bytes(1000, 0x61));
    struct Case {
        const char* name;
        // Images are built by a function that runs only when its case is reached, so the large
        // ones are not all held in memory together.
        std::function<Bytes()> image;
    };
    const std::vector<Case> cases = {
        {"an entry in an unknown slot after the signature",
         [&] {
             return with([&](Entries& entries) { entries.push_back({0x10001, blob}); });
         }},
        {"an entry in the trailer's slot",
         [&] {
             // Position 2 lies between the requirements and the signature, which keeps the slot
             // numbers ascending; the entry is out of place only because of its slot.
             return with([&](Entries& entries) { entries.insert(entries.begin() + 2, {6, blob}); });
         }},
        {"bytes after the CMS object inside its blob",
         [&] {
             return with([&](Entries& entries) {
                 // The padding is added before wrapping, so the blob's own length includes the
                 // four zero bytes. The outer layout stays consistent, and only comparing the CMS
                 // object's end with the blob's end reveals them.
                 Bytes padded = parts.cms;
                 padded.insert(padded.end(), 4, 0);
                 entries[2].blob = testing::blobWrapper(padded);
             });
         }},
        {"a gap between two blobs",
         [&] {
             return with([](Entries& entries) { entries[2].gapBefore = 16; });
         }},
        {"a gap between the index and the first blob",
         [&] {
             return with([](Entries& entries) { entries[0].gapBefore = 8; });
         }},
        {"the requirements' entry naming the code directory",
         [&] {
             // The entry keeps the requirements' slot, 2, but points at entry 0's blob, so two
             // index entries share the same bytes.
             return with([](Entries& entries) { entries[1] = testing::SuperBlobEntry::naming(2, 0); });
         }},
        {"the signature before the requirements",
         [&] {
             return with([](Entries& entries) { std::swap(entries[1], entries[2]); });
         }},
        {"the requirements twice",
         [&] {
             return with([](Entries& entries) { entries.insert(entries.begin() + 2, entries[1]); });
         }},
        {"no requirements",
         [&] {
             return with([](Entries& entries) { entries.erase(entries.begin() + 1); });
         }},
        {"a ticket one byte over 64 KiB",
         [&] {
             return with([](Entries& entries) {
                 // 65,529 bytes of payload plus the 8-byte header make 65,537, one more than the
                 // largest ticket accepted above.
                 entries.push_back({0x10002, testing::blobWrapper(Bytes(64 * 1024 - 7, 0x71))});
             });
         }},
        {"a ticket twice",
         [&] {
             return with([&](Entries& entries) {
                 entries.push_back({0x10002, blob});
                 entries.push_back({0x10002, blob});
             });
         }},
        {"bytes after the superblob inside the trailer's signature range",
         [&] {
             return testing::diskImage(parts.data, parts.entries(), 16);
         }},
        {"a code directory that does not hash the trailer",
         [&] {
             // The trailer's slot is 6, so hashing special slots only up to 5 leaves the trailer
             // uncovered. The case below stops at 1 and so leaves out the requirements in slot 2.
             return publisher.signatureParts(imageData(), 5).image();
         }},
        {"a code directory that hashes no requirements",
         [&] {
             return publisher.signatureParts(imageData(), 1).image();
         }},
        {"an index of 65,536 entries naming one half-megabyte blob",
         [] {
             return testing::manyEntriesOneBlobDiskImage(1024 * 1024);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyImage(c.image()), Kind::signatureValidationFailed) << c.name;
    }
}

// The layouts here are mostly ordinary; what differs is the signer, the certificates, some bytes
// or the trailer's account of where the signature lies. All of them must end in the same error
// kind, so the case name in the failure message is what tells them apart.
TEST_F(SignatureVerifierTest, refusesEveryImageThatIsNotTheTeamsUnchanged) {
    const Bytes data = imageData();
    const Bytes good = publisher.signedDiskImage(data);
    // The trailer is the last 512 bytes of the image, and the cases below count their offsets from
    // its start.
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
             // The two flags switch the marker extensions of the intermediate and the leaf
             // separately. The team and the anchor remain right, so the refusal must come from the
             // missing extension alone.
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
             // Offset 5000 falls in the second 4096-byte page, so a check that hashed just the
             // first page would miss the change.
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
        // The first digest named is the signed data's list of digests; the signer's own still
        // holds. OpenSSL cannot set up the unknown one, and must not leak what it made for it.
        {"a CMS signature listing an unknown digest",
         [&] {
             auto parts = publisher.signatureParts(data);
             const Bytes sha256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
             // Only the last byte of the match is overwritten, so the encoding keeps its length
             // and the surrounding structure still parses. The case thus reaches the digest lookup
             // rather than failing as malformed data.
             const auto at = std::search(parts.cms.begin(), parts.cms.end(), sha256.begin(), sha256.end());
             EXPECT_NE(at, parts.cms.end());
             *(at + static_cast<std::ptrdiff_t>(sha256.size()) - 1) = 0x7f;
             return parts.image();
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
             // Offset 4096 plus length trailerStart - 4096 ends exactly where the trailer begins,
             // so a check of the end position alone would pass. The range is refused because what
             // it starts with is image data rather than a signature.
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
    // This image is valid and stays the same throughout, so each refusal below is due to the
    // running program's side.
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
             // Only the executable is rewritten; its .p7s file still holds the signature over the
             // earlier content. The count 24 is again the escape byte plus the text.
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
             // The signature itself is genuine and chains to the trusted anchor, so this case and
             // the next one test the form of the team identifier: ten characters, with letters in
             // upper case.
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
        // Each round first restores the anchors, the executable and its signature, because the
        // cases delete or overwrite these shared files. Without this, a case could pass on account
        // of damage left by the one before it.
        writeFile(anchorsFile, anchor.certificatePEM());
        writeFile(executable, std::string("\x7f"
                                          "ELF the running application",
                                          28));
        publisher.signExecutable(executable);
        c.arrange();
        EXPECT_EQ(failureOf([&] { (void)verifier().runningTeamIdentifier(); }),
                  Kind::runningSignatureUnavailable)
            << c.name;
        // The kind must be the running signature's even though an image was passed in, so a caller
        // can tell that the download was not what failed.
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
    // Parsing the verifier's own generated text ties the two together: a change to the wording of
    // the requirement that the parser does not follow fails here.
    const auto parsed = CodeSigningRequirement::parse(
        SecurityFrameworkQuillmarkDMGSignatureVerifier::designatedRequirement("ABCDE12345"));
    ASSERT_TRUE(parsed);
    // The number is the certificate's position in the chain, where the leaf is 0 and "certificate
    // 1" is the one that issued it. The anchor clause needs neither position nor value and leaves
    // them at 0 and empty. Order counts in the comparison, so clauses must come out as written.
    const std::vector<Clause> expected = {
        {Clause::Kind::trustedAnchor, 0, ""},
        {Clause::Kind::extensionExists, 1, "1.2.840.113635.100.6.2.6"},
        {Clause::Kind::extensionExists, 0, "1.2.840.113635.100.6.1.13"},
        {Clause::Kind::subjectOrganizationalUnit, 0, "ABCDE12345"},
    };
    EXPECT_EQ(parsed->clauses(), expected);

    // Many of these are close to accepted text: a dangling "and", an "or", a quoted team, an empty
    // OID component, a space before the bracket. Parsing must fail as a whole rather than return
    // the clauses it did understand, since dropping one would loosen the requirement.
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
