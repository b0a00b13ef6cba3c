// Writes the files the test stub's resource script embeds, and a valid background, into
// the folder given as the only argument.
#include <cstdio>
#include <exception>
#include <string>

#include "test_inputs.h"

// Turns one folder argument into a set of files through the shared makers in test_inputs, each
// written in binary under a fixed name. A wrong argument count returns 2 before anything is
// written. A failed write throws, is reported on stderr and returns 1, leaving the files written
// before it in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_stub_inputs FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        writeFile(dir + "/package.bin", makePackage(100));
        // The other fields keep their defaults, so this is an uncompressed 8-bit picture with a
        // 256-entry palette.
        BmpShape small;
        small.width = 32;
        small.height = 16;
        writeFile(dir + "/picture.bmp", makeBmp(small));
        writeFile(dir + "/background.bmp", makeBmp(BmpShape{}));
        writeFile(dir + "/icon.ico", makeIcon());
        const std::string manifest =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
            "  <assemblyIdentity type=\"win32\" name=\"Orvandel.TestStub\" version=\"1.0.0.0\"/>\n"
            "</assembly>\n";
        writeFile(dir + "/app.manifest", Bytes(manifest.begin(), manifest.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_stub_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
