#!/usr/bin/env bash
# Installs a shared build and checks its libraries: exactly libquorvel.so.2 and, with Qt,
# libquorvel-qt.so.2, each with its own SONAME, linked against the C library, and exporting
# only Quorvel's own API: symbols of namespace quorvel and C functions prefixed quorvel_; never
# an internal helper or a standard library instantiation. Exits 77 (skipped) for a static build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"

if [ "${QUORVEL_SHARED:-OFF}" != ON ]; then
    echo "skipped: a static build exports nothing"
    exit 77
fi
install_tree

expected=(libquorvel.so.2)
[ ! -e "$prefix/$libdir/pkgconfig/quorvel-qt.pc" ] || expected+=(libquorvel-qt.so.2)
found=$(cd "$prefix/$libdir" && find . -maxdepth 1 -name 'libquorvel*.so.*' -type f -printf '%f\n' | sort)
[ -n "$found" ] || fail "no shared libraries in $libdir"
for name in "${expected[@]}"; do
    [ -L "$prefix/$libdir/$name" ] || fail "no $name in $libdir (found: $found)"
done
[ "$(echo "$found" | wc -l)" = "${#expected[@]}" ] ||
    fail "expected ${expected[*]} alone, found: $found"

# Every C++ name in namespace quorvel; the C guard functions prefixed quorvel_.
ours='^((typeinfo( name)? for |vtable for |non-virtual thunk to |guard variable for )?quorvel::|quorvel_)'
for name in "${expected[@]}"; do
    library="$prefix/$libdir/$name"
    soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "$name" ] || fail "$name has the SONAME '$soname'"
    # A library that needs nothing of the C library still names it: the loader then knows
    # which C library its code was built for (Debian's lintian insists).
    needed=$(objdump -p "$library" | awk '$1 == "NEEDED" { print $2 }')
    echo "$needed" | grep -qx 'libc.so.6' || fail "$name is not linked against the C library"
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
# The version query is the core library's.
nm -D --defined-only -C "$prefix/$libdir/libquorvel.so.2" >"$scratch/core-symbols"
grep -q ' quorvel::Version()$' "$scratch/core-symbols" || fail "libquorvel.so.2 does not export quorvel::Version()"
echo "symbols test passed (${#expected[@]} libraries)"
