// A content source that runs another one on a thread of its own, a few chunks ahead of the
// patch pass: the new file is decoded while the chunks before it are summed and written
// (`orvpatch apply` and the installer).
#pragma once

#include <memory>

#include "decode/content_source.h"
#include "format/package.h"

namespace ahead {

// makeContentSource; for a large new file the source then runs ahead on a thread of its own,
// and the pass's calls wait for its chunks (a chunk at most: the thread is a few ahead).
std::unique_ptr<ContentSource> makeSource(const package::Entry& entry, package::ByteSource& bytes, OldFile* old);

}  // namespace ahead
