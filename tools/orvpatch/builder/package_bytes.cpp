// sealPackage: the written package's count, flush, read-back validation and commit.
#include "builder/package_bytes.h"

#include "check/package_validation.h"
#include "format/le_bytes.h"
#include "format/package.h"

// Takes an output whose entries are already written and gives it its final name only after the
// bytes on disk pass validation; each failure returns before that with the -o name in `error`.
bool sealPackage(AtomicOutputFile& out, std::uint32_t entries, const std::string& output, std::uint64_t& packageBytes,
                 std::string& error) {
    const std::string named = "-o " + output + ": ";
    unsigned char count[4];
    le::put32(count, entries);
    if (!out.writeAt(package::kEntryCountOffset, count, sizeof count, error) || !out.finish(error)) {
        error = named + error;
        return false;
    }
    InputFile written;
    // Nothing is under the final name until commit, so the temporary path is read.
    if (!written.open(out.tempPath(), error)) {
        error = named + "cannot read the written package back: " + error;
        return false;
    }
    PackageBytes bytes(written);
    const package::Verdict verdict = package::validate(bytes);
    if (!verdict.valid) {
        error = named + "the written package fails validation (" + verdict.rule + " at offset " +
                std::to_string(verdict.offset) + "); it was not kept";
        return false;
    }
    packageBytes = written.size();
    // On Windows an open handle can block a rename, so this one closes before commit.
    written.close();
    if (!out.commit(error)) {
        error = named + error;
        return false;
    }
    return true;
}
