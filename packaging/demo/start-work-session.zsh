#!/bin/sh
# Opens the demo browser profile and a terminal in the demo checkout.
set -eu
demo="$HOME/Developer/pellix-demo"
for browser in chromium google-chrome chromium-browser; do
  if command -v "$browser" >/dev/null 2>&1; then
    "$browser" --user-data-dir="$demo/chrome-profile" >/dev/null 2>&1 &
    break
  fi
done
cd "$demo/AeroSpace"
exec x-terminal-emulator
