// The installer's own icon: every image of an .ico file becomes an RT_ICON listed by the
// group; files that are no icon, or whose images are damaged, are refused by name.
#include "icon_file.h"

#include <gtest/gtest.h>

#include "installer_error.h"
#include "format/le_bytes.h"
#include "test_inputs.h"

namespace {

// Turns a refusal into text the tables can compare: the message of the InstallerError, or
// "accepted" when reading returns. An exception of another type is not caught here and fails the
// test that called it.
std::string refusal(const Bytes& file) {
    try {
        readIconFile(file.data(), file.size());
    } catch (const InstallerError& e) {
        return e.what();
    }
    return "accepted";
}

// The first directory entry's fields and the first image's header start here.
constexpr std::size_t kEntry = 6;
// Two directory entries of 16 bytes follow the 6-byte header, so the first image begins at 38.
// This holds for the two-image file of makeIcon, not for the one-image file of iconOf, whose image
// begins at 22.
constexpr std::size_t kFirstImage = 6 + 2 * 16;

TEST(IconFile, EveryImageIsReadAndListedByTheGroup) {
    const Bytes file = makeIcon();
    const std::vector<IconImage> images = readIconFile(file.data(), file.size());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].bitCount, 4);
    EXPECT_EQ(images[1].bitCount, 8);
    // The last four bytes of a directory entry give the image's file offset; for the second entry
    // they are at 6 + 16 + 12 = 34. The comparison below runs to the end of the file because
    // makeIcon stores that image last.
    const std::size_t secondAt = le::u32(&file[kEntry + 16 + 12]);
    EXPECT_TRUE(images[1].bytes == Bytes(file.begin() + static_cast<std::ptrdiff_t>(secondAt), file.end()));

    // The ids count up from the given 5, so the two images are listed as 5 and 6. A group entry
    // has 14 bytes instead of 16 because a 2-byte id takes the place of the 4-byte file offset.
    const Bytes group = iconGroupResource(images, 5);
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    EXPECT_EQ(le::u16(&group[4]), 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const unsigned char* entry = &group[6 + 14 * i];
        // Width, height, colours, reserved, planes and depth as in the file; then the size and id.
        EXPECT_TRUE(std::equal(entry, entry + 12, &file[kEntry + 16 * i])) << i;
        EXPECT_EQ(le::u16(entry + 12), 5 + i);
    }
}

TEST(IconFile, DepthLeftZeroInTheDirectoryIsTakenFromTheImage) {
    Bytes file = makeIcon();
    // Planes and depth are the 16-bit fields at 4 and 6 of the entry. With both cleared, the
    // expected 1 and 4 can come from nowhere but the bitmap's own header.
    le::put16(&file[kEntry + 4], 0);
    le::put16(&file[kEntry + 6], 0);
    const std::vector<IconImage> images = readIconFile(file.data(), file.size());
    EXPECT_EQ(images[0].planes, 1);
    EXPECT_EQ(images[0].bitCount, 4);
}

// One way to spoil the good icon. The lambdas capture nothing, which lets them convert to the
// plain function pointer; `instead` is the end of the message, after the words that all refusals
// share.
struct Refused {
    const char* what;
    void (*damage)(Bytes&);
    std::string instead;
};

// A 16x16 PNG: signature, IHDR, one IDAT of 4 bytes, IEND; the CRCs are not checked.
Bytes png16() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, Bytes data) {
        // A chunk's length is stored with its highest byte first, unlike the little-endian numbers
        // of the icon around it: 13 becomes 0, 0, 0, 13. It counts the data alone, without type
        // and CRC.
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(data.size() >> shift));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        png.insert(png.end(), 4, 0);
    };
    // Width 16, height 16, 8 bits per channel and colour type 6, which has four channels. The
    // chunks take 25, 16 and 12 bytes, so with the 8-byte signature the file has 61; the cut
    // lengths in the test below rest on these sizes.
    chunk("IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0});
    chunk("IDAT", {1, 2, 3, 4});
    chunk("IEND", {});
    return png;
}

// A one-image icon holding `image` as a 16x16 entry, planes and depth left 0.
Bytes iconOf(const Bytes& image) {
    Bytes out;
    le::append16(out, 0);
    le::append16(out, 1);
    le::append16(out, 1);
    out.insert(out.end(), {16, 16, 0, 0});
    le::append16(out, 0);
    le::append16(out, 0);
    le::append32(out, static_cast<std::uint32_t>(image.size()));
    le::append32(out, 6 + 16);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A PNG that gives its size but stops early must be refused. 24 bytes end right after width and
// height, and 8 + 25 + 10 = 43 end after two of the four bytes of IDAT data.
TEST(IconFile, PngImageMustRunWholeToItsEndChunk) {
    const Bytes whole = png16();
    const struct {
        const char* what;
        std::size_t keep;
        std::string verdict;
    } cases[] = {
        {"whole", whole.size(), "accepted"},
        {"signature and size only", 24, "image 1 is a PNG cut short (24 bytes)"},
        {"inside IDAT", 8 + 25 + 10, "image 1 is a PNG cut short (43 bytes)"},
        {"IEND missing", whole.size() - 12, "image 1 is a PNG cut short (49 bytes)"},
        {"IEND's CRC missing", whole.size() - 4, "image 1 is a PNG cut short (57 bytes)"},
    };
    const std::string expected = "the icon must be a Windows icon file (.ico) with at least one image, but ";
    for (const auto& c : cases) {
        const Bytes file = iconOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep)));
        const std::string got = refusal(file);
        EXPECT_EQ(got, c.verdict == "accepted" ? c.verdict : expected + c.verdict) << c.what;
    }
    const Bytes file = iconOf(whole);
    const std::vector<IconImage> images = readIconFile(file.data(), file.size());
    // The directory left the depth 0, so it is worked out from the PNG header: 8 bits times 4
    // channels is 32.
    EXPECT_EQ(images[0].bitCount, 32);
}

TEST(IconFile, RefusalSaysWhatTheFileIsInstead) {
    const std::string expected = "the icon must be a Windows icon file (.ico) with at least one image, but ";
    // Each case changes a single thing, so the message can be tied to it. For "pixels cut", a
    // 16x16 image of 4 bits needs a 40-byte header, 64 bytes of palette, 128 of pixels and 64 of
    // mask, 296 in all, and the directory now says 295. For "no mask height", the header's 16
    // counts image and mask together, which leaves 8 rows for the image.
    const Refused cases[] = {
        {"empty", [](Bytes& f) { f.clear(); }, "it is not an icon file"},
        {"BMP", [](Bytes& f) { f = makeBmp(BmpShape{}); }, "it is a BMP file"},
        {"PNG", [](Bytes& f) { f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }, "it is a PNG file"},
        {"cursor", [](Bytes& f) { le::put16(&f[2], 2); }, "it is a cursor file"},
        {"no images", [](Bytes& f) { le::put16(&f[4], 0); }, "it holds no image"},
        {"directory cut", [](Bytes& f) { f.resize(20); }, "its directory is cut short"},
        {"image outside", [](Bytes& f) { le::put32(&f[kEntry + 16 + 8], 100000); }, "image 2 lies outside the file"},
        {"image in directory", [](Bytes& f) { le::put32(&f[kEntry + 12], 6); }, "image 1 lies outside the file"},
        {"wrong size", [](Bytes& f) { f[kEntry] = 32; }, "image 1 is 16x16 where the directory says 32x16"},
        {"no mask height", [](Bytes& f) { le::put32(&f[kFirstImage + 8], 16); }, "image 1 is 16x8 where the directory says 16x16"},
        {"top-down", [](Bytes& f) { le::put32(&f[kFirstImage + 8], static_cast<std::uint32_t>(-32)); },
         "image 1 has the height -32 in its header; an icon's bitmap is stored bottom-up, its height counting the "
         "image and its mask"},
        {"negative width", [](Bytes& f) { le::put32(&f[kFirstImage + 4], static_cast<std::uint32_t>(-16)); },
         "image 1 is -16x16 where the directory says 16x16"},
        {"odd depth", [](Bytes& f) { le::put16(&f[kFirstImage + 14], 7); }, "image 1 has 7 bits per pixel"},
        {"compressed", [](Bytes& f) { le::put32(&f[kFirstImage + 16], 1); }, "image 1 is compressed"},
        {"not a bitmap", [](Bytes& f) { le::put32(&f[kFirstImage], 12); }, "image 1 is neither a bitmap nor a PNG"},
        {"pixels cut", [](Bytes& f) { le::put32(&f[kEntry + 8], le::u32(&f[kEntry + 8]) - 1); },
         "image 1 is cut short: 295 bytes, its pixels need 296"},
        {"PNG of other size", [](Bytes& f) {
             // These 24 bytes reach just far enough to give the 32x32 size; what follows them is
             // still the old bitmap. The mismatch in size is what has to be reported, not the
             // missing chunks.
             const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 32, 0, 0, 0, 32};
             // Overwriting in place keeps the file's length, so the sizes and offsets in the
             // directory stay right.
             std::copy(png.begin(), png.end(), f.begin() + kFirstImage);
         },
         "image 1 is a 32x32 PNG where the directory says 16x16"},
    };
    for (const Refused& c : cases) {
        // A new icon for each case, so that one damage does not carry over into the next.
        Bytes file = makeIcon();
        c.damage(file);
        EXPECT_EQ(refusal(file), expected + c.instead) << c.what;
    }
}

}  // namespace
