// Builds the VS_VERSIONINFO resource and checks its command-line fields.
#include "version_info.h"

#include "installer_error.h"
#include "format/le_bytes.h"
#include "utf16_text.h"

namespace {

// Builds the version resource from the inside out, because each node stores its own length and
// that includes its children: strings, their table, StringFileInfo and VarFileInfo, then the root
// around the fixed numbers. The parsers turn user text into checked values and throw
// InstallerError on bad input.
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;
constexpr std::uint16_t kRussian = 0x0419;
constexpr std::uint16_t kUnicodeCodePage = 1200;

void padTo4(std::vector<unsigned char>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void appendUtf16(std::vector<unsigned char>& out, const std::u16string& text) {
    for (char16_t unit : text) le::append16(out, unit);
    le::append16(out, 0);
}

// One node: its length, value length and type, its key, its value, then its children, each
// starting on a 32-bit boundary. The length leaves out padding after the last byte.
std::vector<unsigned char> node(const std::u16string& key, std::uint16_t type, const std::vector<unsigned char>& value,
                                std::uint16_t valueLength, const std::vector<std::vector<unsigned char>>& children) {
    std::vector<unsigned char> out(6, 0);
    appendUtf16(out, key);
    padTo4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const std::vector<unsigned char>& child : children) {
        // Alignment is counted from the node's own start. It holds in the finished resource
        // because each child is placed at a multiple of 4 in its parent.
        padTo4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    if (out.size() > 0xFFFF) throw InstallerError("the version information is too long");
    le::put16(&out[0], static_cast<std::uint16_t>(out.size()));
    le::put16(&out[2], valueLength);
    le::put16(&out[4], type);
    return out;
}

// The narrowed value length cannot wrap unnoticed: a text that long takes more than 0xFFFF bytes,
// and node throws.
std::vector<unsigned char> stringNode(const std::u16string& key, const std::u16string& value) {
    std::vector<unsigned char> bytes;
    appendUtf16(bytes, value);
    // A text value's length counts its UTF-16 units, the terminator included.
    return node(key, kText, bytes, static_cast<std::uint16_t>(value.size() + 1), {});
}

// Widens byte by byte, which is right only for ASCII; here it gets digits and dots.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

std::string FileVersion::text() const {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

FileVersion parseFileVersion(const std::string& text) {
    FileVersion version;
    version.parts = {0, 0, 0, 0};
    std::size_t count = 0, i = 0;
    const std::string rule = "\"" + text + "\" is not a version: one to four numbers 0-65535 with dots between, like 1.2.0.0";
    while (true) {
        // Each number must begin with a digit here, which refuses empty text, a leading, doubled
        // or trailing dot, and a fifth number.
        if (count == 4 || i >= text.size() || text[i] < '0' || text[i] > '9') throw InstallerError(rule);
        unsigned long value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            // Checking at each digit keeps value from overflowing. The digit count stops long runs
            // of zeros: 00001 passes, 000001 does not.
            if (value > 0xFFFF || digits == 5) throw InstallerError(rule);
        }
        version.parts[count++] = static_cast<std::uint16_t>(value);
        // Parts not given stay 0, so 1.2 means 1.2.0.0.
        if (i == text.size()) return version;
        if (text[i] != '.') throw InstallerError(rule);
        ++i;
    }
}

// The error texts start with a verb and do not name the field concerned.
std::u16string versionText(const std::string& utf8) {
    std::u16string out;
    if (!utf8ToUtf16(utf8, out)) throw InstallerError("is not valid UTF-8");
    for (char16_t unit : out)
        if (unit < 0x20 || unit == 0x7F) throw InstallerError("holds a control character");
    // Characters, not UTF-16 units: a character beyond U+FFFF takes two units.
    std::size_t characters = 0;
    // Low surrogates are skipped, so a pair counts once, by its high half.
    for (char16_t unit : out)
        if (unit < 0xDC00 || unit > 0xDFFF) ++characters;
    if (characters > kMaxVersionText)
        throw InstallerError("has " + std::to_string(characters) + " characters; at most " +
                             std::to_string(kMaxVersionText) + " fit");
    return out;
}

std::vector<unsigned char> versionResource(const VersionTexts& texts) {
    std::vector<unsigned char> fixed;
    le::append32(fixed, 0xFEEF04BD);  // signature
    le::append32(fixed, 0x00010000);  // structure version 1.0
    const auto high = [](const FileVersion& v) { return std::uint32_t{v.parts[0]} << 16 | v.parts[1]; };
    const auto low = [](const FileVersion& v) { return std::uint32_t{v.parts[2]} << 16 | v.parts[3]; };
    le::append32(fixed, high(texts.fileVersion));
    le::append32(fixed, low(texts.fileVersion));
    le::append32(fixed, high(texts.productVersion));
    le::append32(fixed, low(texts.productVersion));
    le::append32(fixed, 0x3F);  // flags mask
    le::append32(fixed, 0);  // flags: a release build
    le::append32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
    le::append32(fixed, 1);  // VFT_APP
    le::append32(fixed, 0);  // subtype
    le::append32(fixed, 0);  // date
    le::append32(fixed, 0);

    std::vector<std::vector<unsigned char>> strings;
    // Only an empty company name is left out; the other strings are written even when empty.
    if (!texts.companyName.empty()) strings.push_back(stringNode(u"CompanyName", texts.companyName));
    strings.push_back(stringNode(u"FileDescription", texts.fileDescription));
    strings.push_back(stringNode(u"FileVersion", ascii(texts.fileVersion.text())));
    strings.push_back(stringNode(u"ProductName", texts.productName));
    strings.push_back(stringNode(u"ProductVersion", ascii(texts.productVersion.text())));

    // The key is the language and code page in hexadecimal, 0x0419 and 0x04B0 (1200). It must
    // agree with the Translation value below, by which readers find this table.
    const std::vector<unsigned char> table = node(u"041904B0", kText, {}, 0, strings);
    const std::vector<unsigned char> stringInfo = node(u"StringFileInfo", kText, {}, 0, {table});
    std::vector<unsigned char> translation;
    le::append16(translation, kRussian);
    le::append16(translation, kUnicodeCodePage);
    const std::vector<unsigned char> var = node(u"Translation", kBinary, translation, 4, {});
    const std::vector<unsigned char> varInfo = node(u"VarFileInfo", kText, {}, 0, {var});
    // Binary values give their length in bytes, unlike text: 13 fields of 4 bytes make 52.
    return node(u"VS_VERSION_INFO", kBinary, fixed, static_cast<std::uint16_t>(fixed.size()), {stringInfo, varInfo});
}
