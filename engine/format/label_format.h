// The label tables of a delta payload with labelled references (features 3 and 4): their bounds
// and what the feature byte says, shared by the decoder, the validator's check and the encoder.
// docs/package-format.md describes them byte by byte.
#pragma once

#include <cstdint>

#include "format/delta_format.h"

namespace delta {

// Features 3 and 4 are features 1 and 2 with label tables after the reference map: a moved
// reference's new target is read from its old target's label where it has one.
// Feature 5: no map; the reader finds the fields of a copy (op 3) in its old bytes by a scan,
// replaces those whose targets have labels, and adds the copy's differences as op 2 does.
// Feature 6: feature 5 whose scan also takes every 4 old bytes whose value lies in a range of
// addresses (the image's, given after the mode) as an absolute field.
enum LabelFeatures : unsigned {
    kLabelledReferences = 3,
    kLabelledReferencesRunsApart = 4,
    kScannedReferences = 5,
    kScannedAddresses = 6
};
constexpr unsigned kMaxFeature = kScannedAddresses;

constexpr bool hasReferenceMap(unsigned features) { return features != kNoFeatures && features < kScannedReferences; }
constexpr bool runsApart(unsigned features) {
    return features == kPredictedReferencesRunsApart || features == kLabelledReferencesRunsApart;
}
constexpr bool hasLabels(unsigned features) { return features >= kLabelledReferences; }
constexpr bool scansCopies(unsigned features) { return features == kScannedReferences || features == kScannedAddresses; }
constexpr bool scansAddresses(unsigned features) { return features == kScannedAddresses; }

// Labels of both tables together: 8 bytes each for the reader, at most 4 MiB.
constexpr std::uint32_t kMaxLabels = 1u << 19;

}  // namespace delta
