#!/usr/bin/env bash
# Boots the Wine prefix that every scenario copies: make_template_prefix.sh DIR [ARCH].
# A prefix booted by the same Wine version is kept; each scenario works on its own copy.
# ARCH is win32 (the installer's, default) or win64 (orvpatch.exe and the installer).
set -euo pipefail
template=$1
arch=${2:-win32}
# Bump the layout when the prefix's settings change.
version="$(wine --version), layout 2${2:+, $arch}"
if [ -f "$template/.orv-wine-version" ] && [ "$(cat "$template/.orv-wine-version")" = "$version" ]; then
    echo "template prefix $template is ready ($version)"
    exit 0
fi
rm -rf "$template" "$template.new"
export WINEPREFIX="$template.new" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Booting needs no display; its own wineserver is stopped before the prefix is used.
env -u DISPLAY wineboot --init >/dev/null 2>&1
# No window manager runs on the test displays. Wine then draws every frame itself and closes
# a message box at once; a managed window would wait two seconds for a window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver --wait
printf '%s\n' "$version" >"$WINEPREFIX/.orv-wine-version"
mv "$WINEPREFIX" "$template"
echo "template prefix $template booted ($version)"
