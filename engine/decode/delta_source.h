// The delta kind as a content source: the new file produced chunk by chunk from the entry's
// instructions and random-access reads of the old file, in bounded memory.
#pragma once

#include <memory>

#include "decode/content_source.h"
#include "format/package.h"

namespace delta {

// For an index entry of the delta or source-delta kind, its delta payload read from `bytes`;
// `old` is the file its copies read (the source file for the source-delta kind), and may be
// null for a new-file entry of the delta kind. With `streamsAhead` its streams are decoded on a
// thread of their own (Decoder::decodeAhead). Returns null when the source cannot be allocated.
std::unique_ptr<ContentSource> makeSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old,
                                          bool streamsAhead = false);

}  // namespace delta
