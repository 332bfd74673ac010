#!/bin/sh
# Creates a dated note in the demo folder and opens it.
set -eu
notes="$HOME/Developer/pellix-demo/notes"
mkdir -p "$notes"
note="$notes/$(date +%Y-%m-%d-%H%M%S).md"
printf '# Note %s\n\n' "$(date '+%Y-%m-%d %H:%M')" > "$note"
exec xdg-open "$note"
