// A large file's flushes started while it is written (POSIX): whatever becomes of the file
// on the way (moved to another StreamFile, closed without its flush), it holds exactly the bytes
// written, and the flush before the rename still succeeds.
#include <cstring>

#include "engine_fixture.h"
#include "io/stream_file.h"
#include "io/write_back.h"

namespace {

using WriteBackTest = EngineTest;
using platform::WriteBack;

TEST_F(WriteBackTest, AFileFlushedOnTheWayHoldsWhatWasWritten) {
    // Two and a half stretches in pieces that do not divide one.
    const Bytes content = delta_test::randomBytes(5, static_cast<std::size_t>(WriteBack::kStretch * 5 / 2));
    const std::size_t piece = (1u << 20) + 17;
    enum class Way { flushed, movedOnTheWay, closedUnflushed };
    for (const Way way : {Way::flushed, Way::movedOnTheWay, Way::closedUnflushed}) {
        SCOPED_TRACE(static_cast<int>(way));
        const std::string name = path("file");
        std::remove(name.c_str());
        platform::StreamFile first;
        ASSERT_TRUE(first.createNew(name.c_str()));
        platform::StreamFile second;
        platform::StreamFile* file = &first;
        for (std::size_t at = 0; at < content.size(); at += piece) {
            if (way == Way::movedOnTheWay && file == &first && at > WriteBack::kStretch + piece) {
                second.takeFrom(first);
                file = &second;
                EXPECT_FALSE(first.isOpen());
            }
            ASSERT_TRUE(file->write(content.data() + at, std::min(piece, content.size() - at)));
        }
        if (way != Way::closedUnflushed) {
            EXPECT_TRUE(file->flush());
        }
        EXPECT_TRUE(file->close());
        EXPECT_TRUE(readFile("file") == content);
    }
}

}  // namespace
