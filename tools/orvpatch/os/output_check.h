// Checks an output path before anything is written there: it must be a new name or an
// existing regular file, and never one of the command's own inputs.
#pragma once

#include <string>
#include <vector>

namespace output_check {

// Empty when `output` may be replaced; else why not, in plain words, without the path.
// `inputs` are the files the command reads; a hard link to one of them counts as that file.
std::string fault(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace output_check
