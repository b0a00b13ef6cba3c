// Whether and how a matched file's copies predict its moved references: the reference map
// made from the copies, and the base of absolute addresses chosen by trying likely ones.
#pragma once

#include <cstdint>
#include <vector>

#include "compact/delta_encoder.h"
#include "decode/reference_map.h"

namespace delta {

// The map for a file whose instructions are `found` (its segments in order). False when
// predicting would not pay: too few fields of a sample of the copies with differences predict,
// or too few to outweigh the map.
bool planReferences(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                    const unsigned char* fresh, ReferenceMap& map);

}  // namespace delta
