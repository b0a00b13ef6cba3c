# Helpers of the orvpatch.exe scenarios (sourced after lib.sh): ORVPATCH_EXE is the
# cross-built tool, run under Wine in the scenario's 64-bit prefix.
: "${ORVPATCH_EXE:?path of orvpatch.exe}"

# tool ARGS...: orvpatch.exe with its output on this script's stdout and stderr.
tool() { wine "$ORVPATCH_EXE" "$@"; }

# tool_code ARGS...: the exit code alone (its output goes to $WORK/tool.out and tool.err).
tool_code() {
    local code=0
    wine "$ORVPATCH_EXE" "$@" >"$WORK/tool.out" 2>"$WORK/tool.err" </dev/null || code=$?
    printf '%s' "$code"
}

linux_code() {
    local code=0
    "$ORVPATCH" "$@" >"$WORK/linux.out" 2>"$WORK/linux.err" </dev/null || code=$?
    printf '%s' "$code"
}

# tool_apply_yes PACKAGE OLD GAME NEW: GAME made a copy of OLD, orvpatch.exe apply --yes of
# PACKAGE to it exits 0 and leaves exactly NEW, no temporary file (output in $WORK/tool.out).
tool_apply_yes() {
    local code
    cp -a "$2" "$3"
    code=$(tool_code apply "$(winpath "$1")" "$(winpath "$3")" --yes)
    [ "$code" -eq 0 ] || fail "apply --yes: exit $code: $(cat "$WORK/tool.err")"
    expect_same "$3" "$4"
    expect_no_temp_files "$3"
}

# Text output of orvpatch.exe as Linux writes it: the C library's CR LF line ends undone.
unix_text() { tr -d '\r' <"$1"; }

# cyrillic_folders OUT: old/ and new/ with Windows-1251 names in folders and files, one
# unchanged, one changed and one new file.
cyrillic_folders() {
    mkdir -p "$1/old/Данные/Уровни" "$1/new/Данные/Уровни" "$1/new/Новая папка"
    printf 'уровень 1, версия 1.0\n' >"$1/old/Данные/Уровни/Первый.map"
    printf 'уровень 1, версия 1.1, исправлен\n' >"$1/new/Данные/Уровни/Первый.map"
    head -c 70000 /dev/urandom >"$1/old/Игра.exe"
    cp "$1/old/Игра.exe" "$1/new/Игра.exe"
    printf 'Ёё' | dd of="$1/new/Игра.exe" bs=1 seek=40000 conv=notrunc 2>/dev/null
    printf 'ёлка\n' >"$1/new/Новая папка/Ёлка.txt"
    printf 'same\n' >"$1/old/общий.ini"
    cp "$1/old/общий.ini" "$1/new/общий.ini"
}
