#!/usr/bin/env bash
# The binary interface of Quorvel's shared libraries against its baseline in abi/.
#
#   scripts/abi.sh check  <build-or-install-dir>   compare each shared library with abi/<SONAME>.abi
#   scripts/abi.sh update <build-or-install-dir>   write abi/<SONAME>.abi from each library
#
# The folder is a shared build (it is installed into a scratch prefix first, so that only the
# installed, public headers count) or a shared install tree. Each library is compared with the
# baseline of its own SONAME: libabigail's abidiff (told what to report in `compare` below),
# added functions and variables left out, must find no change. A change that breaks the
# interface therefore fails until the release raises the SONAME (QUORVEL_SOVERSION in
# cmake/QuorvelTargets.cmake) and writes the new SONAME's baseline with `update`; a library
# whose SONAME has no baseline fails too. Additions pass; `update` then records them, so that
# the next release is compared with them as well.
#
# Needs abidw and abidiff (Debian's abigail-tools) and the libraries' debug information (any
# build type with -g: RelWithDebInfo, Debug).
set -euo pipefail

usage() {
  echo "usage: scripts/abi.sh check|update <build-or-install-dir>" >&2
  exit 2
}
[ $# -eq 2 ] || usage
mode=$1
case $mode in check | update) ;; *) usage ;; esac
[ -d "$2" ] || { echo "abi.sh: no folder $2" >&2; exit 2; }
tree=$(cd "$2" && pwd)
baselines=$(cd "$(dirname "$0")/.." && pwd)/abi
for tool in abidw abidiff objdump; do
  command -v "$tool" >/dev/null || { echo "abi.sh: $tool is missing (apt-get install abigail-tools binutils)" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-abi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

root=$tree
if [ -f "$tree/CMakeCache.txt" ]; then
  root=$scratch/install
  cmake --install "$tree" --prefix "$root" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; echo "abi.sh: cannot install $tree" >&2; exit 1; }
fi
headers=$root/include/quorvel
[ -d "$headers" ] || { echo "abi.sh: no include/quorvel in $root" >&2; exit 1; }
mapfile -t libraries < <(find "$root" -path '*/lib*' -type f -name 'libquorvel*.so.*' | LC_ALL=C sort)
[ ${#libraries[@]} -gt 0 ] || { echo "abi.sh: no shared Quorvel library in $root (a static build?)" >&2; exit 1; }

# abi_of <library> <file>: the library's interface as libabigail's XML, only the types of the
# public headers, with no path of this machine in it and no source line numbers (which move
# with every edit and are no part of the interface).
abi_of() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-undefined-syms \
    --headers-dir "$headers" --out-file "$2" "$1"
}

# compare <baseline> <new> [abidiff options...]: abidiff's verdict and report. --redundant,
# because abidiff's redundancy filter can hide a harmful change outright rather than only its
# repetition: a virtual function whose parameter changes type in place (a value become a
# reference, say: an old override then reads the wrong register) reaches the interface only
# through a class whose destructor's `this` points back at it, and the whole change is then
# filed as reported elsewhere and counted as nothing. Harmless changes (an enumerator added, a
# by-value parameter made const) stay filtered, which --harmless, the other way to see that
# change, would turn into failures.
compare() {
  abidiff --redundant "${@:3}" "$1" "$2"
}

status=0
for library in "${libraries[@]}"; do
  soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
  [ -n "$soname" ] || { echo "abi.sh: $library has no SONAME" >&2; exit 1; }
  baseline=$baselines/$soname.abi
  if [ "$mode" = update ]; then
    mkdir -p "$baselines"
    abi_of "$library" "$baseline"
    # A raised SONAME leaves its predecessor's baseline behind: the guard follows the new one.
    for old in "$baselines/${soname%.so.*}".so.*.abi; do
      if [ -e "$old" ] && [ "$old" != "$baseline" ]; then
        rm -- "$old"
        echo "removed $(basename "$old"): $soname replaces it"
      fi
    done
    echo "wrote abi/$soname.abi"
    continue
  fi
  if [ ! -f "$baseline" ]; then
    echo "FAIL: $soname has no baseline abi/$soname.abi: a new SONAME comes with its baseline (scripts/abi.sh update)" >&2
    status=1
    continue
  fi
  abi_of "$library" "$scratch/$soname.abi"
  if compare "$baseline" "$scratch/$soname.abi" --no-added-syms >"$scratch/report" 2>&1; then
    if ! compare "$baseline" "$scratch/$soname.abi" >"$scratch/additions" 2>&1; then
      echo "$soname: compatible with abi/$soname.abi, with additions (renew it with scripts/abi.sh update):"
      sed 's/^/  /' "$scratch/additions"
    else
      echo "$soname: the same interface as abi/$soname.abi"
    fi
  else
    echo "FAIL: $soname breaks the interface of abi/$soname.abi; a release that must do so raises the SONAME (QUORVEL_SOVERSION) and writes the new baseline (scripts/abi.sh update):" >&2
    sed 's/^/  /' "$scratch/report" >&2
    status=1
  fi
done
exit $status
