# The harness of the installer's end-to-end runs under Wine: its own X display and Wine prefix,
# the installer process, xdotool helpers and the message-box log. Everything it starts is
# stopped by process id when the scenario ends, also when it fails.
# Needs ORVPATCH (the orvpatch binary), ORV_WINE_TEMPLATE (a booted prefix to copy) and
# ORV_SOURCE_DIR (the source tree).

set -euo pipefail

: "${ORVPATCH:?path of orvpatch}" "${ORV_WINE_TEMPLATE:?booted template prefix}"
: "${ORV_SOURCE_DIR:?source tree}"

HARNESS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Short, so that the folders the scenarios type stay short (long_folder makes a long one).
# ORV_WORK_ROOT (a benchmark's) puts it elsewhere, e.g. /dev/shm, where no disk waits.
WORK="$(mktemp -d "${ORV_WORK_ROOT:-/tmp}/orvw-XXXXXX")"
PREFIX="/tmp/wine-orv-$(basename "$WORK")"
WINE_LOG="$WORK/wine.log"
XVFB_PID=""
INSTALLER_PID=""
INSTALLER_EXIT=""
MAIN_WINDOW=""

export WINEPREFIX="$PREFIX"
export LC_ALL=ru_RU.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="-all"

# Windows path of a path on this machine, through Wine's Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

log() { printf '[%s] %s\n' "$(date +%T.%N | cut -c1-12)" "$*" >&2; }

visible_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        printf '  %s "%s"\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null || true)"
    done
}

fail() {
    log "FAIL: $*"
    if [ -n "${DISPLAY:-}" ]; then
        log "visible windows:"
        visible_windows >&2 || true
    fi
    if [ -f "$WINE_LOG" ]; then
        log "message boxes so far:"
        python3 "$HARNESS_DIR/box_log.py" list "$WINE_LOG" >&2 || true
    fi
    exit 1
}

cleanup() {
    local status=$?
    if [ -n "$INSTALLER_PID" ] && kill -0 "$INSTALLER_PID" 2>/dev/null; then
        kill "$INSTALLER_PID" 2>/dev/null || true
        wait "$INSTALLER_PID" 2>/dev/null || true
    fi
    if [ -d "$PREFIX" ]; then wineserver -k 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [ "$status" -ne 0 ] && [ -n "${ORV_WINE_KEEP:-}" ]; then
        log "kept $WORK and $PREFIX"
    else
        rm -rf "$WORK" "$PREFIX"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts Xvfb on a free display of its own choosing and copies the template prefix.
start_session() {
    cp -a "$ORV_WINE_TEMPLATE" "$PREFIX"
    local attempt
    for attempt in 1 2 3; do
        start_xvfb && return 0
        log "display ${DISPLAY:-?} does not answer (attempt $attempt): $(tail -n 1 "$WORK/xvfb.log")"
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    done
    fail "no Xvfb display answered"
}

# One Xvfb; true once its display answers. Under load a display it reports can stay
# unreachable, so the caller starts another.
start_xvfb() {
    : >"$WORK/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$WORK/display" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
        sleep 0.1
    done
    [ -s "$WORK/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
    for i in $(seq 50); do
        if xdpyinfo >/dev/null 2>&1; then
            log "display $DISPLAY, prefix $PREFIX"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# make_installer OLD NEW NAME [REG_KEY REG_VALUE]: package and installer from two folders;
# prints the installer's path.
make_installer() {
    local old=$1 new=$2 name=$3 key=${4:-"SOFTWARE\\Quorvel"} value=${5:-InstallPath}
    "$ORVPATCH" build "$old" "$new" -o "$WORK/$name.pkg" --title "$TEST_TITLE" \
        --reg-key "$key" --reg-value "$value" --quiet >&2 || fail "orvpatch build failed"
    "$ORVPATCH" installer "$WORK/$name.pkg" -o "$WORK/$name.exe" >&2 || fail "orvpatch installer failed"
    printf '%s' "$WORK/$name.exe"
}
TEST_TITLE="Тестовый патч Quorvel"

# wait_window REGEX [TIMEOUT]: prints the id of the first visible window whose name matches.
wait_window() {
    local pattern=$1 timeout=${2:-30} id="" deadline
    deadline=$((SECONDS + timeout))
    while [ "$SECONDS" -lt "$deadline" ]; do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then printf '%s' "$id"; return 0; fi
        if [ -n "$INSTALLER_PID" ] && ! kill -0 "$INSTALLER_PID" 2>/dev/null; then
            fail "the installer ended while waiting for a window named /$pattern/"
        fi
        sleep 0.1
    done
    fail "no window named /$pattern/ within ${timeout}s"
}

# wait_gone ID [TIMEOUT]
wait_gone() {
    local id=$1 timeout=${2:-15} deadline
    deadline=$((SECONDS + timeout))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$id" || return 0
        sleep 0.1
    done
    fail "window $id still open after ${timeout}s"
}

# start_installer EXE: runs it under Wine with the message-box trace (and the channels in
# WINE_TRACE_MORE, e.g. "trace+ole") and waits for its window.
# On a heavily loaded machine Wine's desktop process can miss its start-up deadline, and the
# program then ends before it has a window; that is Wine's failure, so Wine is started again.
start_installer() {
    local attempt
    for attempt in 1 2 3; do
        WINEDEBUG=trace+msgbox${WINE_TRACE_MORE:+,$WINE_TRACE_MORE} wine "$1" >"$WORK/wine.out" 2>"$WINE_LOG" &
        INSTALLER_PID=$!
        if MAIN_WINDOW=$(wait_window "^$TEST_TITLE\$" 60 2>"$WORK/wait.log"); then
            log "installer pid $INSTALLER_PID, window $MAIN_WINDOW"
            return 0
        fi
        kill -0 "$INSTALLER_PID" 2>/dev/null || wait "$INSTALLER_PID" || true
        grep -q 'explorer process failed to start' "$WINE_LOG" || break
        log "Wine's desktop did not start (attempt $attempt); starting Wine and the installer again"
        # The prefix's server keeps the failed desktop; a new one starts it afresh.
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    done
    cat "$WORK/wait.log" >&2
    exit 1
}

# wait_exit [TIMEOUT]: waits for the installer to end and sets INSTALLER_EXIT.
wait_exit() {
    local timeout=${1:-30} deadline
    deadline=$((SECONDS + timeout))
    while kill -0 "$INSTALLER_PID" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the installer did not end within ${timeout}s"
        sleep 0.1
    done
    INSTALLER_EXIT=0
    wait "$INSTALLER_PID" || INSTALLER_EXIT=$?
    INSTALLER_PID=""
    log "installer ended with $INSTALLER_EXIT"
}

expect_exit() {
    wait_exit "${2:-30}"
    [ "$INSTALLER_EXIT" -eq "$1" ] || fail "exit code $INSTALLER_EXIT, expected $1"
}

# Wine draws the main window's dialog frame itself: the client area starts this far into the
# X window on each side (the screenshot scenario checks it against the picture).
FRAME=3
# client_move X Y: the pointer to client coordinates of the main window.
client_move() { xdotool mousemove --window "$MAIN_WINDOW" $(($1 + FRAME)) $(($2 + FRAME)); }
click_at() { client_move "$1" "$2"; xdotool click 1; }
click_folder_box() { click_at 190 360; }
click_start() { click_at 510 362; }
click_cancel() { click_at 460 392; }
# The keyboard's close request (Alt+F4) to the main window, as typed keys.
press_close() { xdotool windowfocus "$MAIN_WINDOW"; sleep 0.1; xdotool key alt+F4; }

type_folder() {
    click_folder_box
    xdotool type --delay 15 "$1"
}

# answer_box CAPTION KEY...: waits for the box, presses the keys on it and waits until it closes.
# Return takes the default button (OK, Yes); Tab then Return takes No.
answer_box() {
    local caption=$1 id
    shift
    id=$(wait_window "^$caption\$")
    log "box \"$caption\" ($id): $*"
    # Wine gives the new box the X focus; the keys go there as typed ones (a box closes on
    # the key press, so keys sent to its window would find it gone before the release).
    xdotool windowfocus "$id"
    sleep 0.1
    xdotool key --delay 60 "$@"
    wait_gone "$id"
}
say_yes() { answer_box "$1" Return; }
say_no() { answer_box "$1" Tab Return; }
say_ok() { answer_box "$1" Return; }

# expect_box TEXT: some message box so far showed TEXT (\n as in the program).
expect_box() {
    python3 "$HARNESS_DIR/box_log.py" has "$WINE_LOG" "$1" || fail "no message box said: $1"
}
expect_box_count() {
    local count
    count=$(python3 "$HARNESS_DIR/box_log.py" count "$WINE_LOG")
    [ "$count" -eq "$1" ] || fail "$count message boxes were shown, expected $1"
}

# expect_same DIR DIR: the two folders hold the same files with the same bytes.
expect_same() { diff -r "$1" "$2" >&2 || fail "$1 differs from $2"; }

# No temporary file of the engine is left behind.
expect_no_temp_files() {
    local left
    left=$(find "$1" -name '*.~pt' | head -n 5)
    [ -z "$left" ] || fail "temporary files left: $left"
}

# The CRC-32 of a file, as the engine prints it (%X).
crc_of() { python3 -c 'import sys, zlib; print("%X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }

# demo_folders OUT: the demo game's old/ and new/ folders.
demo_folders() { python3 "$ORV_SOURCE_DIR/scripts/make_demo_folders.py" "$1"; }

# A game folder that starts as a copy of OLD.
game_from() { mkdir -p "$WORK/game"; cp -a "$1/." "$WORK/game/"; printf '%s' "$WORK/game"; }

# install_typed EXE GAME: runs the installer with GAME typed into the folder box and expects
# the success box, the only one, and exit 0.
install_typed() {
    start_installer "$1"
    type_folder "$(winpath "$2")"
    click_start
    say_ok Message
    expect_box $'Патч установлен!\nСпасибо!'
    expect_box_count 1
    expect_exit 0
}

# sign_installer EXE SIGNED: SIGNED is EXE signed by osslsigncode with a test certificate
# authority ($WORK/certs), and it verifies.
sign_installer() {
    bash "$ORV_SOURCE_DIR/tests/installer_maker/sign_installer.sh" "$1" "$2" "$WORK/certs" ||
        fail "osslsigncode could not sign the installer"
    osslsigncode verify -CAfile "$WORK/certs/ca.pem" -in "$2" >"$WORK/verify.log" 2>&1 ||
        fail "the signed installer does not verify: $(cat "$WORK/verify.log")"
}
