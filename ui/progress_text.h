// The progress line's text: the pass's label, the path and how far its file is, the path
// shortened in its middle where the whole does not fit the line. No Windows here: the caller
// says what fits.
#pragma once

#include <functional>
#include <string>

// `label` + `path` + `tail` when `fits` takes it; else the path loses characters from the
// middle of its folders, replaced by "...", the start (drive and first folders) and the end
// (the last folders and the file's own name) kept in equal parts, as few as `fits` asks; when
// even "..." and the file's name do not fit, the name gives way from its start, so that its
// end (the extension) stays.
std::string ProgressText(const std::string& label, const std::string& path, const std::string& tail,
                         const std::function<bool(const std::string&)>& fits);
