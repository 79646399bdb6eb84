#!/usr/bin/env bash
# The API reference's guard: every public header opens with a `/// @file` block (Doxygen reports
# an undocumented free function only in a documented file), the reference of the headers as
# they are builds with every warning an error, and the same build with a planted header that
# leaves a function and a class undocumented fails, naming both.
set -euo pipefail
: "${QUORVEL_DOXYGEN:?set by CTest}" "${QUORVEL_DOXYFILE:?set by CTest}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# doxygen_with <log> <setting lines...>: Doxygen on the build's configuration with the settings
# given after it (later settings win), output in the scratch folder, warnings as errors.
doxygen_with() {
    local log=$1
    shift
    {
        cat "$QUORVEL_DOXYFILE"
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
