// FileWork: the file in progress, counted, checksummed and dropped cleanly.
#include "run/file_work.h"

#include "crc/crc32_paths.h"
#include "io/platform.h"

void FileWork::passed(const unsigned char* data, std::size_t size) {
    static const Crc32Path fastest = crc32FastestPath();
    crc = fastest(crc, data, size);
    done += size;
}

void FileWork::close() {
    source.reset();
    game.close();
    temp.close();
    if (tempCreated) platform::removeFile(tempPath);
    tempCreated = false;
    open = false;
}

int FileWork::percent() const {
    if (!open || !spansSteps || length == 0) return -1;
    // A file read whole whose question is still to come is not done: never 100.
    const std::uint64_t percent = done * 100 / length;
    return static_cast<int>(percent < 99 ? percent : 99);
}
