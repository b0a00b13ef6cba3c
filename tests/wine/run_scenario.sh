#!/usr/bin/env bash
# Runs one end-to-end scenario of the installer under Wine: run_scenario.sh NAME [ARGS...].
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
name=$1
shift
# shellcheck source=lib.sh
source "$here/lib.sh"
# shellcheck disable=SC1090
source "$here/scenarios/$name.sh"
start_session
scenario "$@"
log "PASS: $name $*"
