// The prebuilt installer executable that ships inside orvpatch.
#pragma once

#include <cstddef>

struct StubImage {
    const unsigned char* bytes;
    std::size_t size;  // 0 when orvpatch was built without the cross tool chain
};

StubImage embeddedStub();
