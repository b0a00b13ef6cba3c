// `installer_maker_driver STUB.exe installer ARGS...`: the installer command with the stub
// taken from a file, for the checks that run the result through objdump and Wine.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "cli/installer_command.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: installer_maker_driver STUB.exe installer ARGS...\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> stub{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad() || stub.empty()) {
        std::cerr << "installer_maker_driver: cannot read " << argv[1] << "\n";
        return 2;
    }
    return runInstallerCommand(argc - 2, argv + 2, StubImage{stub.data(), stub.size()}, std::cout, std::cerr);
}
