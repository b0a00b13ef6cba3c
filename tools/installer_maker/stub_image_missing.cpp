// The embedded stub of an orvpatch built without the Windows cross build: none.
#include "stub_image.h"

StubImage embeddedStub() { return {nullptr, 0}; }
