#!/bin/sh
# Starts the demo under a virtual X server with the SDL display and checks
# that it draws a non-blank window. Answers 77 (skipped) without xvfb-run.
demo="$1"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
exec xvfb-run -a -s "-screen 0 1024x768x24" "$demo" --platform=sdl --smoke
