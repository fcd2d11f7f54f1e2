#!/bin/sh
# Runs the program's SDL display test under a virtual X server. Answers 77
# (skipped) without xvfb-run.
test="$1"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
SDL_VIDEODRIVER=x11 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$test"
