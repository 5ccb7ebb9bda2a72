// Writes the seed corpora of the fuzz targets: fuzz/corpus-<target>/<name> for each target, from the
// same builders the tests use, and the anchor the code-signature seeds are signed under
// (fuzz/code_signature_anchors.pem). Run it from the source tree after changing a builder or a
// format:
//   build/ci/tests/write_fuzz_seeds fuzz
#include "support/BinaryPlistBuilder.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TestCertificateAuthority.hpp"
#include "support/TestPublisher.hpp"
#include "updates/SecurityFrameworkQuillmarkDMGSignatureVerifier.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quillmark::testing;
using nlohmann::json;
using Seeds = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Notification payloads as binary and XML property lists. A missing subtitle (nullopt) and an
// empty one are separate seeds, and the hand-built lists below reach shapes that the plain payload
// builders are not asked for here.
Seeds payloadSeeds() {
    Seeds seeds{
        {"binary-full", binaryPayload({"Mail", "Dinner?", std::string("From Anna"), "At eight, at the usual place."})},
        {"binary-no-subtitle", binaryPayload({"  Messages ", "Hi\n", std::nullopt, "Code 123456"})},
        {"binary-unicode", binaryPayload({"Caf\xC3\xA9", "\xE2\x80\xA8T\xC2\xA0", std::string("\xF0\x9F\x98\x80"), "e\xCC\x81"})},
        {"xml-full", xmlPayload({"Mail", "Hello", std::string("Sub"), "Body"})},
        {"xml-empty-texts", xmlPayload({"", "", std::string(""), ""})},
        {"xml-array-root",
         bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>app</string>"
                 "<integer>5</integer><real>1.5</real><true/><date>2024-01-01T00:00:00Z</date><data>AAEC</data>"
                 "<dict/></array></plist>")},
    };
    using Plist = BinaryPlistBuilder;
    {
        // Keys that are not text, UTF-16 texts and keys, every scalar kind.
        Plist plist;
        const auto request = plist.dictionary({{plist.utf16Text(u"titl"), plist.utf16Text(u"\u00C9t\u00E9")},
                                               {plist.integer(7), plist.text("x")},
                                               {plist.text("body"), plist.text("B")}});
        // The raw objects spell out their marker byte. In the binary format 0x23 opens an 8-byte
        // real, 0x33 a date, 0x08 and 0x09 are false and true, 0x00 is null and 0x80 a one-byte
        // UID.
        const auto scalars = plist.array({plist.integer(-1), plist.raw({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),
                                          plist.raw({0x33, 0x41, 0xC4, 0, 0, 0, 0, 0, 0}), plist.raw({0x08}),
                                          plist.raw({0x09}), plist.raw({0x00}), plist.raw({0x80, 0x01}),
                                          plist.data("\x01\x02\x03")});
        seeds.emplace_back("binary-other-keys",
                           plist.bytes(plist.dictionary({{plist.text("app"), plist.text("Mail")},
                                                         {plist.data("k"), plist.text("v")},
                                                         {plist.text("req"), request},
                                                         {plist.text("all"), scalars}})));
    }
    {
        // A text shared by many references, nested arrays sharing their children.
        Plist plist;
        const auto text = plist.text(std::string(300, 's'));
        const auto inner = plist.array(std::vector<Plist::Reference>(20, text));
        // Twenty references to an array of twenty references reach the one text 400 times. A
        // reader that copies it at each reference turns 300 characters into 120000, so this seed
        // exercises limits on expansion.
        const auto outer = plist.array(std::vector<Plist::Reference>(20, inner));
        const auto request = plist.dictionary({{plist.text("titl"), text}, {plist.text("subt"), text}});
        seeds.emplace_back("binary-shared",
                           plist.bytes(plist.dictionary({{plist.text("app"), text},
                                                         {plist.text("req"), request},
                                                         {plist.text("all"), outer}}),
                                       2));
    }
    {
        // Large counts written after the marker, and wider references.
        Plist plist;
        // A marker byte has room for counts up to 14. The 20 items here and the 40-character text
        // below both exceed that, so their counts follow as separate integers.
        std::vector<Plist::Reference> many;
        for (int i = 0; i < 20; ++i) {
            many.push_back(plist.text("item " + std::to_string(i)));
        }
        const auto list = plist.array(many);
        seeds.emplace_back("binary-wide",
                           plist.bytes(plist.dictionary({{plist.text("app"), plist.text(std::string(40, 'a'))},
                                                         {plist.text("req"), list}}),
                                       4));
    }
    return seeds;
}

// Covers the JSON of rules from the smallest parts up to a whole list, so a fuzzer can start from
// each level without having to find the nesting itself.
Seeds ruleSeeds() {
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, and into an array otherwise. Dropping one pair of braces can therefore change
    // the kind of value without a compile error.
    const json substitution{{"pattern", "\\d{4,}"}, {"replacement", "####"}, {"caseSensitive", false}};
    // Uses a different treatment for each text: keep, remove and replace. The second substitution
    // has a capture group, a reference to it and an escaped dollar sign in its replacement.
    const json policy{{"title", {{"keep", json::object()}}},
                      {"subtitle", {{"remove", json::object()}}},
                      {"body", {{"replace", {{"with", "hidden"}}}}},
                      {"substitutions", {substitution,
                                         {{"pattern", "(a)"}, {"replacement", "[$1]\\$"}, {"caseSensitive", true}}}}};
    auto condition = [](const char* field, const char* pattern, const char* kind, bool caseSensitive) {
        return json{{"field", field}, {"pattern", pattern}, {"kind", kind}, {"caseSensitive", caseSensitive}};
    };
    // Its three conditions use the three kinds of match, and any one of them is enough. The
    // identifier is in upper case here and in lower case in the next rule, so both spellings are
    // in the corpus.
    const json forwardRule{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                           {"name", "Invoices"},
                           {"isEnabled", true},
                           {"matchAllConditions", false},
                           {"conditions",
                            {condition("anyText", "invoice", "contains", false),
                             condition("sourceIdentifier", "com.apple.mail", "exact", true),
                             condition("title", "^Code \\d+$", "regularExpression", false)}},
                           {"action", {{"forward", {{"redaction", policy}}}}}};
    // The opposite flags to the rule above: disabled, and all conditions must match. The nested
    // repeat in its pattern can cost a backtracking matcher exponential time on a long run of "a"
    // followed by another character.
    const json dropRule{{"id", "0b3c9f9e-1d2a-4c55-8e7f-1234567890ab"},
                        {"name", "Quiet"},
                        {"isEnabled", false},
                        {"matchAllConditions", true},
                        {"conditions", {condition("body", "(a+)+$", "regularExpression", true)}},
                        {"action", {{"drop", json::object()}}}};
    const json seeds[] = {
        {{"keep", json::object()}},
        {{"replace", {{"with", "New notification"}}}},
        substitution,
        policy,
        condition("source", "Mail", "exact", false),
        {{"drop", json::object()}},
        forwardRule,
        json::array({forwardRule, dropRule}),
        {{"data", "UU1GRwEAAAAAAAAAAQAAAAAAAAACAAAABC90bXA="}},
    };
    // Names are matched to seeds by position. The loop takes its bound from seeds and uses it to
    // index this array, so a seed added above needs a name at the same place here.
    const char* names[] = {"treatment-keep", "treatment-replace", "substitution", "policy", "condition",
                           "action-drop", "rule-forward", "rules", "bookmark"};
    Seeds result;
    for (std::size_t i = 0; i < std::size(seeds); ++i) {
        result.emplace_back(names[i], bytesOf(seeds[i].dump()));
    }
    return result;
}

Seeds descriptorSeeds() {
    const json descriptor{
        {"schemaVersion", 5},
        {"product", "Quillmark"},
        {"bundle", {{"identifier", "app.quillmark"}, {"version", "1.5.0"}, {"build", "20"}, {"minimumMacOS", "15.0"}}},
        {"configuration",
         {{"siteURL", "https://quillmark.app"}, {"downloadURL", "https://quillmark.app/downloads/Quillmark-1.5.0.dmg"}}},
        {"artifact",
         {{"filename", "Quillmark-1.5.0.dmg"},
          {"bytes", 48'000'000},
          {"sha256", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}}},
    };
    // Copying a JSON value is deep, so the edits leave the first descriptor alone. Only version
    // and build change, and the file name and download address still say 1.5.0.
    json older = descriptor;
    older["bundle"]["version"] = "1.4.0";
    older["bundle"]["build"] = "12";
    json prerelease = descriptor;
    // A version with both a prerelease part and build metadata, along with a three-part minimum
    // system, for the longer forms of each.
    prerelease["bundle"]["version"] = "2.0.0-beta.1+exp.sha.5114f85";
    prerelease["bundle"]["minimumMacOS"] = "16.1.2";
    // The last two are written as text because a JSON value could not produce them: an object
    // holds a key once, and 1e400 is beyond the range of a double.
    return {
        {"descriptor", bytesOf(descriptor.dump())},
        {"descriptor-pretty", bytesOf(descriptor.dump(2))},
        {"descriptor-older", bytesOf(older.dump())},
        {"descriptor-prerelease", bytesOf(prerelease.dump())},
        {"duplicate-key", bytesOf("{\"schemaVersion\": 5, \"schemaVersion\": 5}")},
        {"numbers-and-escapes", bytesOf("[1e400, -0.0, 12.5E-3, \"\\u00e9\\ud83d\\ude00\\n\", true, false, null, {}]")},
    };
}

// Signed images (whole, and their signatures and code directories alone) under a long-lived
// anchor, so the whole check still gets past the signer's chain years from now.
Seeds codeSignatureSeeds(const TestCertificateAuthority& anchor) {
    const TestPublisher publisher(anchor);
    // Nine and a half pages, so the code directory has ten hashes and the last one covers a short
    // page.
    std::vector<std::uint8_t> data(9 * 4096 + 2048);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A fixed pattern, so the data is the same on every run. It repeats every 256 bytes, which
        // makes the nine full pages hash alike and only the half page differ.
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    // Signs once. The plain and the stapled image below are two layouts of the same parts and
    // carry the same CMS signature.
    const auto parts = publisher.signatureParts(data);
    const auto image = parts.image();
    auto stapled = parts.entries();
    // Added after signing, which the signature allows because the code directory does not cover
    // the superblob. It makes the signature 316 bytes longer: 8 for the index entry and 308 for
    // the wrapped blob.
    stapled.emplace_back(0x10002, blobWrapper(std::vector<std::uint8_t>(300, 0x71)));
    const auto stapledImage = diskImage(data, stapled);
    // The signature lies between the data and the 512-byte trailer.
    const auto signatureOf = [&](const std::vector<std::uint8_t>& whole) {
        // Works for images that start with this same data, and needs at least data.size() + 512
        // bytes. Any padding after the superblob would be included.
        return std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(data.size()),
                                         whole.end() - 512);
    };
    // The team has to match the default in TestPublisherOptions, or the requirement would not
    // describe the signer of these images.
    const std::string requirement =
        quillmark::SecurityFrameworkQuillmarkDMGSignatureVerifier::designatedRequirement("ABCDE12345");
    return {
        {"image", image},
        {"image-one-byte", publisher.signedDiskImage(std::vector<std::uint8_t>{0x42})},
        {"image-stapled", stapledImage},
        {"image-unsigned", unsignedDiskImage(data)},
        {"image-many-entries-one-blob", manyEntriesOneBlobDiskImage(256 * 1024)},
        {"superblob", signatureOf(image)},
        {"superblob-stapled", signatureOf(stapledImage)},
        {"code-directory", parts.codeDirectory},
        {"requirement", bytesOf(requirement)},
    };
}

// Replaces files of the same name but removes nothing, so a seed that has been renamed or dropped
// stays in the folder until it is deleted by hand.
void write(const std::filesystem::path& folder, const Seeds& seeds) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + (folder / name).string());
        }
    }
}

} // namespace

// Failures to write are thrown and not caught here, so the program stops at the first one and the
// later corpora keep their earlier contents.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_fuzz_seeds <fuzz folder>\n";
        return 2;
    }
    const std::filesystem::path fuzz = argv[1];
    write(fuzz / "corpus-notification_payload", payloadSeeds());
    write(fuzz / "corpus-rules", ruleSeeds());
    write(fuzz / "corpus-update_descriptor", descriptorSeeds());
    // Valid for 262800 hours, about 30 years, and the publisher's intermediate and leaf take over
    // that validity. With the default of a day the stored signatures would soon fail on expiry.
    const TestCertificateAuthority anchor("Quillmark Fuzz Signing Root", std::chrono::hours(24 * 365 * 30));
    write(fuzz / "corpus-code_signature", codeSignatureSeeds(anchor));
    // The key is new on each run, so this certificate and the code-signature corpus belong
    // together and must be kept from the same run. Opening a stream creates no folders; the
    // write() calls above have already made this one.
    std::ofstream pem(fuzz / "code_signature_anchors.pem", std::ios::binary | std::ios::trunc);
    pem << anchor.certificatePEM();
    if (!pem) {
        throw std::runtime_error("cannot write the anchor");
    }
    return 0;
}
