// Finds the test stubs built by this folder's CMake rules.
#include "test_stubs.h"

#include <filesystem>

const std::vector<std::string>& stubNames() {
    static const std::vector<std::string> names{"in_place", "relocs_after", "unstripped"};
    return names;
}

std::string stubPath(const std::string& name) { return std::string(TEST_STUB_DIR) + "/" + name + ".exe"; }

bool stubsBuilt() { return std::filesystem::exists(stubPath("in_place")); }

Bytes loadStub(const std::string& name) { return readFile(stubPath(name)); }
