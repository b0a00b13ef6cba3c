// package::validate to the depth a reader asks for: the format's rules (format/package.h), and
// with them each delta stream decoded whole, the one part of validation that needs the decoder.
#pragma once

#include <cstddef>

#include "format/byte_source.h"
#include "format/package.h"

namespace package {

// How far validation goes: every rule, or every rule but the complete decode of each delta
// stream (whose cost grows with the payload); the installer validates its entries before its
// window opens and decodes the streams on a thread beside its run (check/package_check_thread.h).
enum class Depth { whole, entries };

// validateLayout with the streams decoded where each delta entry is checked (Depth::whole) or
// left to checkStream (Depth::entries).
Verdict validate(ByteSource& source, Index* index = nullptr, Depth depth = Depth::whole);
// The same over an image in memory.
Verdict validate(const unsigned char* image, std::size_t size, Index* index = nullptr, Depth depth = Depth::whole);
// The deep part of validation for one entry of a package validated to Depth::entries: a delta
// entry's stream decoded whole in bounded memory (nothing to do for the other kinds). Returns
// nullptr when sound, else the fault.
const char* checkStream(ByteSource& source, const Entry& entry);

}  // namespace package
