#!/bin/sh
# Starts the program with one face out of fontconfig's view: a private
# configuration (the system's rules, but one font folder of our own) whose
# folder holds every installed font file except those of DejaVu Sans Mono
# Oblique. The program must name the family and the package to install, and
# end through its own error path: the box "Erreur 11 9" (2825), exit code 9,
# no fatal box, no sanitizer report.
set -u
program="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/fonts" "$dir/cache"

fc-list -f '%{file}\n' ':family=DejaVu Sans Mono:slant=110' >"$dir/drop"
if [ ! -s "$dir/drop" ]; then
  echo "DejaVu Sans Mono Oblique is not installed, so it cannot be taken away"
  exit 1
fi
fc-list -f '%{file}\n' | grep -vxF -f "$dir/drop" | while read -r f; do
  ln -s "$f" "$dir/fonts/$(printf '%s' "$f" | tr / _)"
done
cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/cache</cachedir>
</fontconfig>
EOF

# The rules of conf.d add the user's own font folders: they lie in $dir too.
HOME="$dir" XDG_DATA_HOME="$dir" XDG_CONFIG_HOME="$dir" FONTCONFIG_FILE="$dir/fonts.conf" "$program" --platform=headless >"$dir/out" 2>&1
code=$?
cat "$dir/out"
fail=0
check() {
  if ! grep -qF "$1" "$dir/out"; then echo "missing from the output: $1"; fail=1; fi
}
check 'The font "DejaVu Sans Mono Oblique" was not found. Install the Debian package fonts-dejavu-extra.'
check 'Erreur 11 9'
if grep -qE 'Bombe!|Sanitizer' "$dir/out"; then echo "a fatal box or a sanitizer report"; fail=1; fi
if [ "$code" -ne 9 ]; then echo "exit code $code, not 9"; fail=1; fi
exit $fail
