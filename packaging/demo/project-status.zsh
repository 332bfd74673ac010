#!/bin/sh
# Shows where the demo checkout stands.
set -eu
cd "$HOME/Developer/pellix-demo/AeroSpace"
echo "Branch: $(git branch --show-current)"
git log --oneline -5
git status --short
