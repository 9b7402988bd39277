#!/bin/bash
# Runs the examples of the README, the pages of docs/ and the manual pages as
# they are written: the README's and docs/' from a folder laid out as a clone
# with its build in build/, the manual pages' with the built programs on the
# PATH and the installed example file's path pointing at the sources' one. The
# window's own examples (pelmar --demo) are run by the demo tests. The links
# between the README and docs/ must reach their pages and headings.
# usage: doc_examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ln -s "$src/examples" "$work/examples"
export PATH="$build/tools:$build/sim:$build/ui/qt:$PATH"

# Each example runs in a process group of its own, ended with it: a program
# an example starts in the background and a failing step leaves running
# (a camera, a share) must not outlive the test and hold a port or a pty.
run() {  # what, script
  local status=0
  (cd "$work" && exec setsid bash -e -c "$2") >"$work/out" 2>&1 &
  local group=$!
  wait "$group" || status=$?
  if kill -TERM -- "-$group" 2>/dev/null; then
    sleep 0.5
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  if [ "$status" != 0 ]; then
    echo "example failed: $1" >&2
    printf '%s\n' "$2" >&2
    cat "$work/out" >&2
    exit 1
  fi
}

# The README and docs/: each run of consecutive command lines in a code block
# that starts with a command of the build tree. The count is over all pages.
docs=("$src/README.md" "$src"/docs/*.md)
# The manual's and the manual page's network camera listens on UDP port
# 52390; here on a port of this run's own, so that two suites running at
# once do not meet there.
udp_port=$((40000 + $$ % 20000))
blocks=0
examples_text=
for page in "${docs[@]}"; do
  while IFS= read -r -d '' block; do
    run "${page#"$src"/}" "${block//52390/$udp_port}"
    blocks=$((blocks + 1))
    examples_text+=$block
  done < <(awk '
    /^```/ { if (inblock && text != "") printf "%s%c", text, 0; inblock = !inblock; text = ""; next }
    inblock && /^build\// { text = text $0 "\n"; next }
    inblock && text != "" && !/^$/ { text = text $0 "\n"; next }
  ' "$page")
done
test "$blocks" -ge 3 || { echo "found only $blocks examples in the README and docs/" >&2; exit 1; }

# The manual's examples work once scripts/run.sh has built the programs (as
# well as after scripts/test.sh): it builds every program they run.
built=" $(sed -n 's/^cmake --build build --target \(.*\)$/\1/p' "$src/scripts/run.sh") "
programs=$(grep -oE '(^|[ "($])build/[a-z/]+/pelmar[a-z-]*' <<<"$examples_text" |
  sed 's#^[^b]*##' | sort -u)
test -n "$programs" || { echo "the examples run no program of build/" >&2; exit 1; }
for program in $programs; do
  test -x "$build/${program#build/}" || { echo "the examples run $program, which is not built" >&2; exit 1; }
  case $built in *" $(basename "$program") "*) ;; *)
    echo "the examples run $program, which scripts/run.sh does not build (it builds:$built)" >&2
    exit 1 ;;
  esac
done

# Every link between these pages reaches a file, and a heading of it when it
# names one (the anchor as the heading's text in lower case, punctuation
# dropped, blanks as hyphens).
anchors() {  # page
  awk '/^```/ { inblock = !inblock; next } !inblock && /^#/ { sub(/^#+ */, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9_ -]//g' -e 's/ /-/g'
}
for page in "${docs[@]}"; do
  while IFS= read -r link; do
    case $link in *:*) continue ;; esac
    file=${link%%#*} anchor=
    case $link in *#*) anchor=${link#*#} ;; esac
    target=$page
    test -z "$file" || target=$(dirname "$page")/$file
    test -e "$target" || { echo "${page#"$src"/}: no file for the link $link" >&2; exit 1; }
    test -z "$anchor" || anchors "$target" | grep -x -- "$anchor" >/dev/null ||
      { echo "${page#"$src"/}: no heading for the link $link" >&2; exit 1; }
  done < <(awk '/^```/ { inblock = !inblock; next } !inblock' "$page" | grep -o '\]([^) ]*)' | sed 's/^](\(.*\))$/\1/')
done

# A manual page's examples, as commands: each .B line of the EXAMPLES
# section, roff escapes undone, continued lines kept together.
examples() {  # page
  awk '/^\.SH EXAMPLES/ { on = 1; next } /^\.SH / { on = 0 } on && /^\.B / { sub(/^\.B /, ""); print }' \
    "$build/packaging/$1.1" |
    sed -e 's/^"\(.*\)"$/\1/' -e 's/\\-/-/g' -e 's/\\e/\\/g' \
        -e "s#[^ ]*/share/pelmar/ptz-camera.csv#$src/examples/ptz-camera.csv#"
}

pelmar_cli_examples=$(examples pelmar-cli)
run "pelmar-cli(1)" "${pelmar_cli_examples//52390/$udp_port}"

# pelmar-camera(1): the camera prints its device; the second command opens
# the device printed.
mapfile -t camera < <(examples pelmar-camera)
test "${camera[0]}" = "pelmar-camera" || { echo "unexpected: ${camera[0]}" >&2; exit 1; }
coproc CAMERA { exec pelmar-camera; }
read -r device <&"${CAMERA[0]}"
run "pelmar-camera(1)" "$(printf '%s\n' "${camera[@]:1}" | sed "s#/dev/pts/4#$device#")"
kill "$CAMERA_PID"

# The README's way to run the suite without the npm registry is one that
# scripts/test.sh reads, and it leaves out only the stage that needs it.
skip=$(sed -n 's/.*`\(PELMAR_[A-Z_]*\)=1 bash scripts\/test\.sh`.*/\1/p' "$src/README.md")
test -n "$skip" || { echo "the README gives no way to run scripts/test.sh without the npm registry" >&2; exit 1; }
grep -A3 "\"\${$skip:-0}\" == 1" "$src/scripts/test.sh" | grep -q "else" &&
  grep -A4 "\"\${$skip:-0}\" == 1" "$src/scripts/test.sh" | grep -q "scripts/share-client-test.sh" ||
  { echo "scripts/test.sh does not leave the npm stage out for $skip=1" >&2; exit 1; }

# The documented cmake --install installs into /usr/local, from a folder of
# its own: not from the package's build, whose prefix is /usr.
package_dir=$(sed -n 's/^build="\${1:-\(.*\)}"$/\1/p' "$src/scripts/package.sh")
install_dir=$(cat "${docs[@]}" | sed -n 's/^sudo cmake --install \([^ ]*\).*/\1/p')
test -n "$package_dir" && test -n "$install_dir" && test "$package_dir" != "$install_dir" ||
  { echo "the documentation installs from the package's build folder ($install_dir)" >&2; exit 1; }
grep -qhx "cmake -S . -B $install_dir .*-DCMAKE_INSTALL_PREFIX=/usr/local" "${docs[@]}" ||
  { echo "the documentation's build for cmake --install does not say /usr/local" >&2; exit 1; }
