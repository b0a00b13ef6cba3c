# Runs killed (SIGKILL) at random moments over many small files of a compact package, for the
# installer (`installer`) and for orvpatch.exe apply (`tool`): after every kill each game file
# is its old or its new version under its own name, no temporary file of the system's is left
# (Wine names those rf*.tmp), and a second run completes without a question, leaving exactly
# the new folder and no temporary file at all.
scenario() {
    local who=$1 files=600 kills=3 package exe="" game=$WORK/game
    [ "$who" = tool ] && source "$HARNESS_DIR/tool_lib.sh"
    python3 "$HARNESS_DIR/make_many_files.py" "$WORK/many" "$files" shifted
    package=$WORK/setup.pkg
    "$ORVPATCH" build "$WORK/many/old" "$WORK/many/new" -o "$package" --title "$TEST_TITLE" \
        --reg-key 'SOFTWARE\Quorvel' --reg-value InstallPath --compact --quiet >&2 || fail "build --compact failed"
    # Delta entries store the new CRC, by which a second run knows a file already new.
    ! "$ORVPATCH" inspect "$package" | grep -q '^diff ' || fail "the package holds classic entries"
    if [ "$who" = installer ]; then
        "$ORVPATCH" installer "$package" -o "$WORK/setup.exe" >&2 || fail "orvpatch installer failed"
        exe=$WORK/setup.exe
    fi

    # An undisturbed run gives the span in which the kills fall.
    local span_ms
    rm -rf "$game"; cp -a "$WORK/many/old" "$game"
    start_run "$who" "$exe" "$package" "$game"
    finish_run "$who" "$game"
    span_ms=$((($(date +%s%N) - RUN_STARTED) / 1000000))
    log "an undisturbed run took $span_ms ms"

    # Kills count once they fall inside the patch pass (some files new, some old). A run that
    # ends before its moment shows the machine is quicker now: later moments come sooner.
    local run=0 killed=0 moment count_new left
    while [ "$killed" -lt "$kills" ] && [ "$run" -lt $((3 * kills)) ]; do
        run=$((run + 1))
        rm -rf "$game"; cp -a "$WORK/many/old" "$game"
        start_run "$who" "$exe" "$package" "$game"
        moment=$(python3 -c 'import random, sys; print(random.uniform(0.1, 0.9) * int(sys.argv[1]) / 1000)' "$span_ms")
        sleep "$moment"
        kill -KILL "$INSTALLER_PID" 2>/dev/null || true
        wait "$INSTALLER_PID" 2>/dev/null || true
        INSTALLER_PID=""
        python3 "$HARNESS_DIR/make_many_files.py" --check-old-or-new "$WORK/many" "$game" ||
            fail "run $run: a game file is missing or neither old nor new after the kill"
        left=$(find "$game" -iname 'rf*.tmp' | head -n 3)
        [ -z "$left" ] || fail "run $run: the system's temporary files were left: $left"
        count_new=$(python3 "$HARNESS_DIR/make_many_files.py" --count-new "$WORK/many" "$game")
        log "run $run: stopped after ${moment}s with $count_new of $files files new"
        [ "$count_new" -gt 0 ] && [ "$count_new" -lt "$files" ] && killed=$((killed + 1))
        # Too late: the run had ended, or waited at its final box.
        [ "$count_new" -lt "$files" ] || span_ms=$(python3 -c 'import sys; print(int(float(sys.argv[1]) * 900))' "$moment")
        start_run "$who" "$exe" "$package" "$game"
        finish_run "$who" "$game"
    done
    log "$killed kills inside the patch pass in $run runs"
    [ "$killed" -eq "$kills" ] || fail "only $killed of $run kills fell inside the patch pass"
}

# start_run installer|tool EXE PACKAGE GAME: a run under way, its process in INSTALLER_PID,
# begun at RUN_STARTED (nanoseconds).
start_run() {
    if [ "$1" = installer ]; then
        start_installer "$2"
        type_folder "$(winpath "$4")"
        RUN_STARTED=$(date +%s%N)
        click_start
    else
        RUN_STARTED=$(date +%s%N)
        wine "$ORVPATCH_EXE" apply "$(winpath "$3")" "$(winpath "$4")" --yes >"$WORK/tool.out" 2>"$WORK/tool.err" </dev/null &
        INSTALLER_PID=$!
    fi
}

# finish_run installer|tool GAME: the run started ends with exit 0 and no question, leaving
# exactly the new folder and no temporary file.
finish_run() {
    if [ "$1" = installer ]; then
        wait_window '^Message$' 200 >/dev/null
        say_ok Message
        expect_box $'Патч установлен!\nСпасибо!'
        expect_box_count 1
        expect_exit 0
    else
        wait_exit 200
        [ "$INSTALLER_EXIT" -eq 0 ] || fail "apply --yes: exit $INSTALLER_EXIT: $(cat "$WORK/tool.err")"
        ! grep -q 'yes/no' "$WORK/tool.err" || fail "apply asked a question: $(cat "$WORK/tool.err")"
    fi
    expect_same "$2" "$WORK/many/new"
    expect_no_temp_files "$2"
    local left
    left=$(find "$2" -iname 'rf*.tmp' | head -n 3)
    [ -z "$left" ] || fail "the system's temporary files were left: $left"
}
