#!/usr/bin/env bash
# Installs a shared build and checks that each library exports only Quorvel's own API: symbols
# of its namespaces (platform::, dib::, modPNG::, commands::, qt::), of cDIBSection, and C
# functions prefixed quorvel_; never an internal helper or a standard library instantiation.
# Also checks the SONAME. Exits 77 (skipped) for a static build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

if [ "${QUORVEL_SHARED:-OFF}" != ON ]; then
    echo "skipped: a static build exports nothing"
    exit 77
fi
install_tree

ours='^((typeinfo( name)? for |vtable for |non-virtual thunk to |guard variable for )?(platform|dib|modPNG|commands|qt)::|(typeinfo( name)? for )?cDIBSection|quorvel_)'
libraries=0
for library in "$prefix/$libdir"/libquorvel_*.so.0; do
    [ -e "$library" ] || fail "no shared libraries in $libdir"
    libraries=$((libraries + 1))
    name=$(basename "$library")
    soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "$name" ] || fail "$name has the SONAME '$soname'"
    nm -D --defined-only -C "$library" | cut -d' ' -f3- >"$scratch/symbols"
    [ -s "$scratch/symbols" ] || fail "$name exports nothing"
    if grep -Ev "$ours" "$scratch/symbols" >"$scratch/foreign"; then
        cat "$scratch/foreign" >&2
        fail "$name exports symbols outside Quorvel's API"
    fi
    if grep -E '::detail::|Counting(Malloc|Free)|quorvel_png_' "$scratch/symbols" >"$scratch/internal"; then
        cat "$scratch/internal" >&2
        fail "$name exports internal symbols"
    fi
    echo "$name: $(wc -l <"$scratch/symbols") symbols, all Quorvel's"
done
echo "symbols test passed ($libraries libraries)"
