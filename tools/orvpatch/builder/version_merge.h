// Builds a package for several old versions: a package per old folder, built as for one
// (without copies from other old files), merged name by name. A file whose old versions
// differ becomes an entry of several variants, each distinct old file described once; with
// repair every changed file also carries its whole new content, compressed once, which the
// variants take instead of payloads of their own but for the smallest few.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/package_builder.h"

struct VersionsSummary {
    std::uint32_t entries = 0;
    std::uint32_t variantEntries = 0;  // of several variants (or carrying the full content)
    std::uint32_t variants = 0;  // in those entries
    std::uint32_t fullContents = 0;
    std::uint32_t removalEntries = 0;
    std::uint64_t packageBytes = 0;
};

// `options.oldDir` is ignored: `oldDirs` are the old versions, oldest first. False with
// `error`, and nothing left at `options.output`.
bool buildVersions(const BuildOptions& options, const std::vector<std::string>& oldDirs, bool repair,
                   VersionsSummary& summary, std::string& error);
