// The label tables of a matched executable: the old targets of its moved references, each with
// the new target the new file's references at the same places mostly aim at, so that a
// reference whose target moved anywhere costs no difference bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "compact/delta_encoder.h"
#include "decode/label_table.h"
#include "decode/reference_map.h"

namespace delta {

// Labels learned from the copies with differences of `found` (the file's segments in order):
// every field that the headers' shape and the bytes before it allow and whose old and new
// values differ votes for its old target's new target; a target whose most voted new target
// `map` (when given) already predicts needs no label. False when the files are no x86 or x64
// images or no label is worth keeping.
// `threads`: the votes are collected and sorted on that many (the labels do not depend on it).
bool planLabels(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                const unsigned char* fresh, std::uint64_t newSize, const ReferenceMap* map, LabelTable& labels,
                unsigned threads = 1);

// Labels for the reader's scan (feature 5): the fields the scan finds in the old bytes of the
// copies with differences vote as above; a target's label is kept where more of its fields come
// out right with it than without it. With `addresses` (feature 6) the scan also takes every 4
// old bytes within the old image's addresses. False when the files are no x86 or x64 images (with
// `addresses`, no PE images) or no label is worth keeping.
bool planScannedLabels(const std::vector<std::vector<Found>>& found, const unsigned char* old, std::uint64_t oldSize,
                       const unsigned char* fresh, std::uint64_t newSize, ScannedLabels& scanned,
                       bool addresses = false, unsigned threads = 1);

// The new file matched again against the old one with every field that the scan finds and a
// label names, in both files, replaced by the label's number, so that code whose references
// moved matches as a whole (the way the reader's scan undoes this needs nothing more); the
// labels then planned again over those copies. `segment`: the stretch of the new file matched
// on its own. `addressed`, when given, gets the labels of feature 6 over those copies too (no
// mode when none pays). False when there is not enough memory or nothing comes of it.
bool matchLabelled(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh, std::uint64_t newSize,
                   const ScannedLabels& scanned, unsigned indexBits, unsigned threads, std::uint64_t segment,
                   std::vector<std::vector<Found>>& found, ScannedLabels& labels, ScannedLabels* addressed = nullptr);

}  // namespace delta
