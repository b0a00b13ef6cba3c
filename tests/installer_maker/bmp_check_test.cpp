// The background picture: the one BMP kind accepted, every other kind named in the refusal.
#include "bmp_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer_error.h"
#include "format/le_bytes.h"
#include "test_inputs.h"

namespace {

// Gives the refusal's message, or "accepted" when nothing is thrown, so a picture wrongly let
// through shows up as a plain text mismatch. Any other exception type passes through and fails the
// test.
std::string refusal(const Bytes& file) {
    try {
        backgroundResource(file.data(), file.size());
    } catch (const InstallerError& e) {
        return e.what();
    }
    return "accepted";
}

// Starts from the default shape and lets the callback alter it, so each case differs from the
// default only in the fields it names. A plain function pointer is enough because the lambdas
// capture nothing.
BmpShape with(void (*change)(BmpShape&)) {
    BmpShape shape;
    change(shape);
    return shape;
}

TEST(BackgroundPicture, AcceptedKindsBecomeTheFileWithoutItsFileHeader) {
    const BmpShape kinds[] = {
        BmpShape{},
        with([](BmpShape& s) { s.coloursUsed = 256; }),
        with([](BmpShape& s) { s.headerSize = 124; }),  // BITMAPV5HEADER
    };
    for (const BmpShape& shape : kinds) {
        const Bytes file = makeBmp(shape);
        // The BMP file header is 14 bytes long; the expected resource starts right after it, at
        // the info header.
        EXPECT_EQ(backgroundResource(file.data(), file.size()), Bytes(file.begin() + 14, file.end()))
            << "header " << shape.headerSize << ", height " << shape.height;
    }
}

// Loaders show a top-down palette bitmap resource as solid black: it is stored bottom-up,
// the same resource as the bottom-up file of the same picture.
TEST(BackgroundPicture, TopDownFileIsStoredBottomUp) {
    for (std::uint32_t headerSize : {40u, 124u}) {
        BmpShape shape;
        shape.headerSize = headerSize;
        const Bytes bottomUp = makeBmp(shape);
        Bytes topDown = bottomUp;
        // Bytes 10 to 13 of the file header hold the offset of the pixels, which moves with the
        // info header's size.
        const std::size_t pixels = le::u32(&bottomUp[10]);
        // At 8 bits per pixel 640 pixels take 640 bytes, already a multiple of four, so rows have
        // no padding.
        const std::size_t row = 640;
        // Mirrors the rows: top-down row 0 comes from bottom-up row 479, row 479 from row 0.
        for (std::size_t y = 0; y < 480; ++y)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(pixels + (479 - y) * row), row,
                        topDown.begin() + static_cast<std::ptrdiff_t>(pixels + y * row));
        // The height is at offset 8 of the info header, behind the 14-byte file header. A negative
        // height is what marks a BMP as top-down.
        le::put32(&topDown[14 + 8], static_cast<std::uint32_t>(-480));
        ASSERT_NE(topDown, bottomUp);
        const Bytes stored = backgroundResource(topDown.data(), topDown.size());
        // The resource has lost the file header, so the height is now at offset 8 and must be
        // positive again.
        EXPECT_EQ(static_cast<std::int32_t>(le::u32(&stored[8])), 480);
        // Comparing inside EXPECT_TRUE makes a failure print the header size instead of image
        // bytes.
        EXPECT_TRUE(stored == backgroundResource(bottomUp.data(), bottomUp.size())) << "header " << headerSize;
    }
}

struct Refused {
    const char* what;
    Bytes file;
    std::string instead;
};

TEST(BackgroundPicture, RefusalSaysWhatThePictureIsInstead) {
    const std::string expected = "the background must be a 640x480 BMP with 8 bits per pixel and a 256-colour palette, but ";
    const std::string png = "\x89PNG\r\n\x1a\n rest of a PNG";
    const std::string text = "just some text, long enough to be read as a header";
    // The byte counts follow from the layout: 14 + 40 header bytes and 256 palette entries of 4
    // bytes put the pixels at 1078. A gap of 4 moves them to 1082; 640 * 480 = 307200 pixel bytes
    // end the file at 308278, and cutting one leaves 308277. The top-down case has height -600 but
    // must be reported as 600. The "header cut" bytes stop right after the info header's size
    // field.
    const Refused cases[] = {
        {"true colour", makeBmp(with([](BmpShape& s) { s.bitsPerPixel = 24; })), "it is 640x480 with 24 bits per pixel"},
        {"16 colours", makeBmp(with([](BmpShape& s) { s.bitsPerPixel = 4; })), "it is 640x480 with 4 bits per pixel"},
        {"small", makeBmp(with([](BmpShape& s) { s.width = 320, s.height = 240; })), "it is 320x240 with 8 bits per pixel"},
        {"top-down small", makeBmp(with([](BmpShape& s) { s.width = 800, s.height = -600; })),
         "it is 800x600 with 8 bits per pixel"},
        {"short palette", makeBmp(with([](BmpShape& s) { s.coloursUsed = 16; })),
         "it is 640x480 with 8 bits per pixel and a palette of 16 colours"},
        {"RLE8", makeBmp(with([](BmpShape& s) { s.compression = 1; })), "it is 640x480 with 8 bits per pixel, RLE8-compressed"},
        {"OS/2", makeBmp(with([](BmpShape& s) { s.headerSize = 12; })), "it is an OS/2 BMP (old core header)"},
        {"gap", makeBmp(with([](BmpShape& s) { s.gapAfterPalette = 4; })),
         "its pixels do not follow the palette directly (they start at byte 1082)"},
        {"cut short", makeBmp(with([](BmpShape& s) { s.cutOff = 1; })), "it is cut short: 308277 bytes, the pixels need 308278"},
        {"header cut", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, "its header is damaged or cut short"},
        {"PNG", Bytes(png.begin(), png.end()), "it is a PNG file"},
        {"text", Bytes(text.begin(), text.end()), "it is not a BMP file"},
        {"empty", Bytes{}, "it is not a BMP file"},
    };
    for (const Refused& c : cases) EXPECT_EQ(refusal(c.file), expected + c.instead) << c.what;
}

}  // namespace
