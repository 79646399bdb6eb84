#!/usr/bin/env bash
# The API reference's guard: every public header opens with a `/// @file` block (Doxygen reports
# an undocumented free function only in a documented file), the reference of the headers as
# they are builds with every warning an error, and the same build with a planted header that
# leaves a function and a class undocumented fails, naming both. Its front page is the guide to
# the library (docs/mainpage.md), and every quorvel:: name the guide writes links to its page:
# Doxygen leaves a name it cannot find as plain text, without a warning.
set -euo pipefail
: "${QUORVEL_DOXYGEN:?set by CTest}" "${QUORVEL_DOXYFILE:?set by CTest}"
: "${QUORVEL_MAINPAGE:?set by CTest}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# doxygen_with <log> <setting lines...>: Doxygen on the configuration $doxyfile (the build's) with
# the settings given after it (later settings win), output in the scratch folder, warnings as
# errors.
doxyfile=$QUORVEL_DOXYFILE
doxygen_with() {
    local log=$1
    shift
    {
        cat "$doxyfile"
        echo "OUTPUT_DIRECTORY = \"$scratch/out\""
        echo "WARN_AS_ERROR = FAIL_ON_WARNINGS"
        printf '%s\n' "$@"
    } | "$QUORVEL_DOXYGEN" - >"$log" 2>&1
}

mapfile -t headers < <(grep -o '"[^"]*\.h"' "$QUORVEL_DOXYFILE" | tr -d '"')
[ ${#headers[@]} -gt 0 ] || fail "no header among the inputs of $QUORVEL_DOXYFILE"
# The headers the build generates (version.h) are inputs too.
shopt -s nullglob
headers+=("${QUORVEL_GENERATED_HEADERS_DIR:?set by CTest}"/*.h)
shopt -u nullglob
for header in "${headers[@]}"; do
    grep -q '^/// @file$' "$header" || fail "$header has no /// @file block: its functions would go unchecked"
done

doxygen_with "$scratch/clean.log" || { cat "$scratch/clean.log"; fail "the reference has warnings"; }

# unlinked_names <index.html>: the quorvel:: names of the page that are not a link's text. A
# build without Qt documents no Qt bridge, whose names the guide still gives: those are left out.
qt_documented=false
if printf '%s\n' "${headers[@]}" | grep -q '/quorvel/qt/'; then
    qt_documented=true
fi
unlinked_names() {
    sed -e 's/<a [^>]*>[^<]*<\/a>//g' "$1" | grep -o 'quorvel::[A-Za-z_][A-Za-z0-9_:]*' | sort -u |
        { if $qt_documented; then cat; else grep -v '^quorvel::qt::'; fi; } || true
}
index=$scratch/out/html/index.html
[ -f "$index" ] || fail "the reference has no index.html"
grep -q '<div class="title">Quorvel library reference' "$index" || fail "index.html is not the guide's page"
for heading in 'A guide to the library' 'Load, resample, save' 'Threads' 'Failures' 'The Qt bridge'; do
    grep -q "^$heading</h[1-6]>" "$index" || fail "index.html has no heading '$heading'"
done
grep -q 'href="classquorvel_1_1cDIBSection.html"' "$index" || fail "index.html does not link the cDIBSection page"
grep -q 'href="namespacequorvel_1_1modPNG.html#[^"]*">quorvel::modPNG::LoadDIB<' "$index" ||
    fail "index.html does not link modPNG::LoadDIB"
unlinked=$(unlinked_names "$index")
[ -z "$unlinked" ] || fail "the guide names what the reference does not document: $unlinked"

# The same check catches a name that has gone from the headers.
{
    cat "$QUORVEL_MAINPAGE"
    printf '\nA call the library no longer has: quorvel::modPNG::LoadPictureFromNowhere.\n'
} >"$scratch/mainpage.md"
grep -qF "\"$QUORVEL_MAINPAGE\"" "$QUORVEL_DOXYFILE" || fail "$QUORVEL_DOXYFILE does not read $QUORVEL_MAINPAGE"
sed "s|$QUORVEL_MAINPAGE|$scratch/mainpage.md|g" "$QUORVEL_DOXYFILE" >"$scratch/Doxyfile.stale"
doxyfile=$scratch/Doxyfile.stale
doxygen_with "$scratch/stale.log" || { cat "$scratch/stale.log"; fail "the planted front page did not build"; }
doxyfile=$QUORVEL_DOXYFILE
[ "$(unlinked_names "$index")" = quorvel::modPNG::LoadPictureFromNowhere ] ||
    fail "a name missing from the headers was not found unlinked: '$(unlinked_names "$index")'"

cat >"$scratch/planted.h" <<'HEADER'
/// @file
/// A public header with two declarations nobody documented.
namespace planted {
/// Documented.
void Documented();
void LeftUndocumented(int value);
class UndocumentedClass {
  public:
    /// Documented.
    void Member();
};
}  // namespace planted
HEADER
if doxygen_with "$scratch/planted.log" "INPUT += \"$scratch/planted.h\""; then
    fail "an undocumented function and class did not fail the reference"
fi
for name in LeftUndocumented UndocumentedClass; do
    grep -q "$name.*not documented" "$scratch/planted.log" ||
        { cat "$scratch/planted.log"; fail "the failing build does not name $name"; }
done
if grep -q 'Documented()\|Member()' "$scratch/planted.log"; then
    cat "$scratch/planted.log"
    fail "a documented declaration was reported"
fi
echo "reference test passed"
