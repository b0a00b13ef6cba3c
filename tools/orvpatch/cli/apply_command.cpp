// The apply command: validates the package, then drives the run's core as the installer's
// window does: start(folder), then a step at a time until finished or idle, each event of the
// run shown on the terminal.
#include "cli/apply_command.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/package_validation.h"
#include "decode/ahead_source.h"
#include "cli/command_line.h"
#include "cli/package_file.h"
#include "format/win1251.h"
#include "os/file_paths.h"
#include "os/name_case.h"
#include "os/stop_signals.h"
#include "format/cp1251_text.h"
#include "format/package.h"
#include "format/text_format.h"
#include "check/package_check_thread.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "run/run_boxes.h"
#include "run/run_core.h"
#include "cli/progress_bar.h"
#include "os/terminal.h"
#include "cli/terminal_host.h"

const char* const kApplyUsage =
    "usage: orvpatch apply PACKAGE GAME_DIR [--yes] [--progress]\n"
    "\n"
    "Installs PACKAGE into GAME_DIR as the installer would: first every file is verified\n"
    "(size and CRC-32), then every file is patched. PACKAGE may be an installer (orvpatch\n"
    "installer): the package it carries is checked against its CRC-32 first. Questions (a\n"
    "file that differs from the expected one) are asked on the terminal (stderr when stdout\n"
    "is redirected) and answered from stdin: y, yes, \xD0\xB4 or \xD0\xB4\xD0\xB0 in any letter case\n"
    "answers yes, anything else, end of input included, answers no.\n"
    "\n"
    "  --yes        answer every question yes\n"
    "  --progress   show the progress bar even when stderr is no terminal\n"
    "\n"
    "The progress bar names the pass, file n of N and the file at hand, with how far that\n"
    "file is (0-99%) when it takes more than one step; before each box it names the file the\n"
    "box is about and stays on its line above the box.\n"
    "\n"
    "SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the run between files: the file being written\n"
    "is left as it was, files patched before stay patched. A closed stdout (apply | head)\n"
    "does not stop it.\n"
    "\n"
    "Exit code, as the installer's: 0 every file patched; 1 cannot run (invalid package,\n"
    "damaged installer, bad arguments or GAME_DIR); 2 a file could not be patched, or stdout\n"
    "could not be written; 3 stopped before the end: in verification (a question answered\n"
    "no, or a file that verification could not read; nothing written), in the patch pass\n"
    "by a full disk, or by a signal.\n";

namespace {

// The lines a run of apply ends with when it did not patch every file (after "orvpatch
// apply: "), each with its exit code; their conversions are checked against the arguments
// when the tool is compiled.
constexpr auto kStoppedBeforePatching = cp1251("stopped by %s before the patch pass; no file was written");
constexpr auto kStoppedWhilePatching = cp1251(
    "stopped by %s during the patch pass; the files patched before stay patched, the file in progress and the "
    "rest are unchanged");
constexpr auto kStoppedForFullDisk = cp1251(
    "stopped during the patch pass: the disk is full; the files patched before stay patched, the file in "
    "progress and the rest are unchanged");
constexpr auto kFilesNotPatched = cp1251("%u of %u files could not be patched");
constexpr auto kStoppedInVerification = cp1251("stopped during verification; no file was written");

template <const auto& Text, typename... Args>
int endWith(int exitCode, const Args&... args) {
    char line[512];
    formatText<Text>(line, sizeof line, args...);
    terminal::print(stderr, "orvpatch apply: %s\n", line);
    return exitCode;
}


int refuse(const std::string& text) {
    terminal::print(stderr, "orvpatch apply: %s\n", text.c_str());
    return kExitCannotRun;
}

int usageError(const std::string& text) { return refuse(text + "\n(see orvpatch apply --help)"); }

// The folder as check() takes it: absolute (check() ignores texts of fewer than 2
// characters, so "." would do nothing), in Windows-1251 and within the engine's 255 characters.
bool gameFolder(const std::string& given, std::string& folder, std::string& realUtf8, std::string& error) {
    const file_paths::Folder found = file_paths::realFolder(given, realUtf8);
    if (found != file_paths::Folder::found) {
        error = "GAME_DIR " + given +
                (found == file_paths::Folder::notAFolder ? ": not a folder" : ": cannot resolve the folder's path");
        return false;
    }
    const std::string& real = realUtf8;
    std::string engineFolder;
    const std::string fault = file_paths::gameFolder(real, engineFolder);
    if (!fault.empty()) {
        error = "GAME_DIR " + given + ": " + fault;
        return false;
    }
    // The engine works in Windows-1251, as on Windows; the platform layer turns its paths
    // back into the file system's own.
    if (!win1251::fromUtf8(engineFolder, folder)) {
        error = "GAME_DIR " + given + ": its path holds characters that Windows-1251 lacks";
        return false;
    }
    if (folder.size() < 2) {
        error = "GAME_DIR " + given + ": the root folder cannot be a game folder";
        return false;
    }
    if (folder.size() > package::kMaxPathLength) {
        error = "GAME_DIR " + given + ": its path " + real + " is longer than " +
                std::to_string(package::kMaxPathLength) + " characters";
        return false;
    }
    return true;
}

const char* passName(RunPhase state) { return state == RunPhase::verifying ? "verify" : "patch "; }

// The stop request that came, or 0; the run looks at it between steps.
volatile std::sig_atomic_t stopRequest = 0;
extern "C" void requestStop(int signalNumber) { stopRequest = signalNumber; }

// Stop requests caught while the passes run, and given back to what handled them before.
struct StopsCaught {
    StopsCaught() {
        stopRequest = 0;
        stop_signals::catchStops(requestStop);
    }
    ~StopsCaught() { stop_signals::restoreStops(); }
    StopsCaught(const StopsCaught&) = delete;
    StopsCaught& operator=(const StopsCaught&) = delete;
};

// The deep part of the package's validation (every delta stream decoded whole) on the engine's
// PackageCheckThread, so that it costs no time beside the passes: both read the package at
// once. A package file has no sum (an installer's was checked when it was opened). The patch
// pass changes nothing in the game folder and no box is shown before it has passed.
class StreamCheck {
public:
    StreamCheck(const PackageFile& file, const package::Index& index)
        : reads_(file), check_(PackageCheckThread::start(reads_, index, false, 0)) {}
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // False when no memory or thread could be had for the check.
    bool started() const { return check_ != nullptr; }
    // The check has its verdict (without waiting for it).
    bool over() const { return !check_ || check_->state() != PackageCheckThread::State::running; }
    // Waits for the check; true when every stream was sound.
    bool passed() { return check_ && check_->finish() == PackageCheckThread::State::passed; }
    // The verdict validation to the whole depth would have given, once failed.
    package::Verdict verdict() const {
        const char* fault = check_ ? check_->fault() : nullptr;
        return package::Verdict{false, static_cast<std::size_t>(check_ ? check_->faultOffset() : 0),
                                fault ? fault : "the check of the delta streams was stopped"};
    }
    const std::string& readError() const { return reads_.error; }

private:
    // The thread's reads, with an error text of their own.
    struct Reads final : package::ByteSource {
        explicit Reads(const PackageFile& package) : file(package) {}
        std::uint64_t size() const override { return file.size(); }
        bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
            return file.read(offset, out, length, error);
        }
        const PackageFile& file;
        std::string error;
    };

    Reads reads_;
    std::unique_ptr<PackageCheckThread> check_;  // last: its thread reads reads_
};

// The run's events on the terminal, as the installer's window shows them. After every step,
// and before every box, the progress bar shows the pass, file n of N and the file the run is
// at, with how far that file is while it spans steps. A box waits for the stream check; after
// a failed one there is no box, and a question is answered no.
struct RunTerminal {
    RunCore& core;
    ProgressBar& bar;
    TerminalHost& host;
    StreamCheck& streams;
    std::uint32_t entries;

    void show(RunPhase state, std::uint32_t step, const char* path, int percent, bool removal) const {
        std::string name = TerminalHost::forTerminal(path);
        if (percent >= 0) name += " " + std::to_string(percent) + "%";
        bar.show(state == RunPhase::patching && removal ? "remove" : passName(state), step, entries,
                 std::to_string(step) + "/" + std::to_string(entries), name);
    }
    // Where the run is now, `state` naming the pass.
    void show(RunPhase state) const {
        show(state, core.count(), core.currentPath(), core.filePercent(), core.currentIsRemoval());
    }
    // The events of one step, each box shown (a question answered) as it comes.
    void step() const {
        for (;;) {
            const RunEvent event = core.next();
            switch (event.kind) {
            case RunEvent::Kind::progress:
            case RunEvent::Kind::finished:
            case RunEvent::Kind::stopped:
                return;
            case RunEvent::Kind::permission:
                // Until the check is over the pass writes its temporary files on; a pass that
                // can do nothing else waits for it here.
                if (event.blocked || streams.over()) core.permit(streams.passed());
                return;
            case RunEvent::Kind::question:
            case RunEvent::Kind::failure:
            case RunEvent::Kind::entryFailed: {
                show(event.phase, event.count, event.line, event.percent, event.removal);
                run_boxes::Box box;
                run_boxes::boxOf(event, "", box);
                const bool question = event.kind == RunEvent::Kind::question;
                const bool shown = streams.passed();
                const int answer = shown ? host.messageBox(nullptr, box.text, box.caption, box.buttons)
                                         : platform::kAnswerNo;
                if (question) {
                    core.answer(answer == platform::kAnswerYes);
                    return;
                }
                break;
            }
            }
        }
    }
};

std::string invalidPackage(const std::string& path, const package::Verdict& verdict, const std::string& readError) {
    return path + ": invalid package: " + verdict.rule + " (at offset " + std::to_string(verdict.offset) + ")" +
           (readError.empty() ? "" : ": " + readError);
}

}  // namespace

int runApplyCommand(int argc, char** argv) {
    if (CommandLine::asksForHelp(argc, argv)) {
        terminal::write(stdout, kApplyUsage);
        return kExitDone;
    }
    CommandLine line;
    std::string error;
    if (!line.parse(argc, argv, {{"--yes", false}, {"--progress", false}}, error)) return usageError(error);
    if (line.positional().size() != 2) return usageError("expected PACKAGE and GAME_DIR");
    const std::string path = line.positional()[0];
    // A package file, or an installer applied as the package it carries; read with plain
    // reads, so a change to the file after validation reaches the passes only through their
    // own checks.
    PackageFile file;
    if (!file.open(path, error))
        return refuse(path + ": " + error + (file.isDamaged() ? "; no file was written" : ""));
    package::Index index;
    // The streams are checked beside the passes (StreamCheck), the rest here.
    const package::Verdict verdict = package::validate(file, &index, package::Depth::entries);
    if (!verdict.valid) return refuse(invalidPackage(path, verdict, file.readError()));
    std::string folder;
    std::string realFolder;
    if (!gameFolder(line.positional()[1], folder, realFolder, error)) return refuse(error);
    // Windows finds `Game.EXE` under the name `game.exe`; so does apply.
    NameCase nameCase(realFolder);
    for (std::uint32_t i = 0; i < index.entryCount(); ++i) {
        nameCase.resolve(index.mutableName(i), std::strlen(index.name(i)));
        if (char* source = index.mutableSourceName(i)) nameCase.resolve(source, std::strlen(source));
    }

    // Blocks of a megabyte or more (the compact kind's decoder dictionaries) are mapped and
    // unmapped with each file rather than kept in the heap after use.
    file_paths::returnLargeBlocksToSystem();
    ProgressBar progress(ProgressBar::stderrIsTerminal() || line.has("--progress"));
    // A redirected stdout is a transcript; the questions must reach the person answering.
    TerminalHost host(stdout, terminal::isTerminal(stdout) ? stdout : stderr, stdin, line.has("--yes"), &progress);
    StreamCheck streams(file, index);
    if (!streams.started())
        return refuse(path + ": no memory or thread could be had to check the package's delta streams; "
                             "no file was written");
    const std::uint32_t entries = index.entryCount();
    RunPhase state = RunPhase::idle;
    // A reader that goes away (apply | head) makes the output fail, not the run.
    stop_signals::ignoreClosedPipes();
    const StopsCaught stops;
    {
        // Stopping leaves this block between two steps: the file in progress is dropped with
        // its temporary file, and the game file stays as it was.
        RunCore run(index, file);
        run.askChanges();
        run.setSourceFactory(&ahead::makeSource);
        const RunTerminal shown{run, progress, host, streams, entries};
        if (!run.start(folder.c_str())) shown.step();  // the box of a folder that is not there
        while (isRunning(state = run.phase()) && stopRequest == 0) {
            shown.step();
            const RunPhase now = run.phase();
            // A step may handle several entries, or part of one.
            if (now == state || (state == RunPhase::verifying && now == RunPhase::idle)) shown.show(state);
            // The patch pass changes the folder once every stream has been found sound; it
            // begins while the check is still under way.
            if (now == RunPhase::patching && !run.permitted() && streams.over()) run.permit(streams.passed());
        }
        progress.clear();
        if (!(stopRequest != 0 && state != RunPhase::finished) && !streams.passed())
            return refuse(invalidPackage(path, streams.verdict(), streams.readError()) + "; no file was written");
        if (stopRequest != 0 && state != RunPhase::finished) {
            const char* signal = stop_signals::nameOf(stopRequest);
            return state == RunPhase::patching ? endWith<kStoppedWhilePatching>(kExitStopped, signal)
                                               : endWith<kStoppedBeforePatching>(kExitStopped, signal);
        }
        if (run.stoppedForFullDisk()) return endWith<kStoppedForFullDisk>(kExitStopped);
        if (state == RunPhase::finished) {
            const std::uint32_t failed = run.failedCount();
            if (failed > 0) return endWith<kFilesNotPatched>(kExitDoneWithErrors, failed, entries);
            host.show(messages::kCaptionMessage, messages::kPatchInstalled);
        }
    }
    if (state != RunPhase::finished) return endWith<kStoppedInVerification>(kExitStopped);
    return kExitDone;
}
