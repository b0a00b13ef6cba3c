// What the root-only fault tests need from the system: a size-limited tmpfs, a read-only
// bind mount and the immutable attribute. Each returns false with the reason when the
// facility is missing, so that the test can skip.
#pragma once

#include <cstddef>
#include <string>

bool mountTmpfs(const std::string& folder, std::size_t bytes, std::string& why);
// Gives the tmpfs at `folder` room for `bytes` bytes, its files kept.
bool resizeTmpfs(const std::string& folder, std::size_t bytes, std::string& why);
// Makes `folder` a read-only view of itself.
bool bindReadOnly(const std::string& folder, std::string& why);
void unmount(const std::string& folder);
bool setImmutable(const std::string& file, bool immutable, std::string& why);
