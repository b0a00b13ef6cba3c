// The cross-built test stubs, one per section layout, and checks shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "test_inputs.h"

// in_place: resources last; relocs_after: relocations after them; unstripped: debug sections
// and a COFF symbol table after everything.
const std::vector<std::string>& stubNames();
std::string stubPath(const std::string& name);
// The stub's bytes; the calling test is skipped when the stubs were not built.
Bytes loadStub(const std::string& name);
bool stubsBuilt();
// The package an installer carries after its image, as its place resource names it; the
// place must be there, end the file and give the package's CRC-32 (a failure otherwise).
// `imageSize` (optional) receives where the image ends.
Bytes carriedPackage(const Bytes& installer, std::size_t* imageSize = nullptr);

#include <gtest/gtest.h>

// A test run once per test stub; skipped when the cross tool chain was missing at build time.
class EachStub : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!stubsBuilt()) GTEST_SKIP() << "test stubs not built (no i686-w64-mingw32 tool chain)";
    }
};
