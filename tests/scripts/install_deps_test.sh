#!/usr/bin/env bash
# scripts/install-deps.sh against a fake apt-get (and, but for one case, a fake dpkg-query):
# nothing is fetched when every package is installed, and exactly the missing ones are installed,
# waiting for the dpkg lock, when some are not.
set -euo pipefail

script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fakes=$scratch/bin
mkdir "$fakes"
calls=$scratch/calls
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Every call is one line of the log: the program's name and its arguments.
cat >"$fakes/apt-get" <<FAKE
#!/bin/sh
echo "apt-get \$*" >>"$calls"
FAKE
cat >"$fakes/sudo" <<FAKE
#!/bin/sh
echo "sudo \$1" >>"$calls"
exec "\$@"
FAKE
# A dpkg-query that knows every package as installed but those listed in $scratch/absent (it
# has never heard of them) and in $scratch/removed (their configuration files are left).
cat >"$fakes/dpkg-query" <<FAKE
#!/bin/sh
for argument; do
  case \$argument in -*) continue ;; esac
  if grep -qxF "\$argument" "$scratch/absent"; then
    echo "dpkg-query: no packages found matching \$argument" >&2
  elif grep -qxF "\$argument" "$scratch/removed"; then
    echo "\$argument rc "
  else
    echo "\$argument ii "
  fi
done
FAKE
chmod +x "$fakes"/*

# Runs install-deps.sh with the fakes first on PATH; its status is in $status, its output in
# $scratch/out.
run() {
  : >"$calls"
  status=0
  PATH=$fakes:$PATH "$@" >"$scratch/out" 2>&1 || status=$?
}

: >"$scratch/absent"
: >"$scratch/removed"
run bash "$script"
[ "$status" -eq 0 ] || fail "all installed: exit $status: $(cat "$scratch/out")"
[ ! -s "$calls" ] || fail "all installed: apt-get was called: $(cat "$calls")"
[ ! -s "$scratch/out" ] || fail "all installed: it said something: $(cat "$scratch/out")"

# One package unknown to dpkg, one removed: only those two are installed, after an update, and
# both calls wait for the lock.
echo xvfb >"$scratch/absent"
echo valgrind >"$scratch/removed"
run env QUORVEL_APT_LOCK_TIMEOUT=7 bash "$script" run test
[ "$status" -eq 0 ] || fail "two missing: exit $status: $(cat "$scratch/out")"
expected="apt-get -q -o DPkg::Lock::Timeout=7 update
apt-get -q -o DPkg::Lock::Timeout=7 install -y --no-install-recommends xvfb valgrind"
[ "$(grep -v '^sudo' "$calls")" = "$expected" ] ||
  fail "two missing: apt-get calls were
$(cat "$calls")
instead of
$expected"

# Only the sets asked for count: xvfb belongs to the run set alone.
run bash "$script" test
if [ "$status" -ne 0 ] ||
  [ "$(grep ' install ' "$calls")" != "apt-get -q -o DPkg::Lock::Timeout=600 install -y --no-install-recommends valgrind" ]; then
  fail "test set: exit $status, calls: $(cat "$calls")"
fi

# Asked what is missing: the names alone, and nothing run.
run bash "$script" --missing run test
if [ "$status" -ne 0 ] || [ -s "$calls" ] || [ "$(cat "$scratch/out")" != "xvfb
valgrind" ]; then
  fail "--missing: exit $status, said '$(cat "$scratch/out")', calls: $(cat "$calls")"
fi

# Not root: apt-get goes through sudo.
cat >"$fakes/id" <<'FAKE'
#!/bin/sh
echo 1000
FAKE
chmod +x "$fakes/id"
run bash "$script" run
if [ "$status" -ne 0 ] || [ "$(grep -c '^sudo env$' "$calls")" -ne 2 ]; then
  fail "not root: apt-get did not go through sudo: $(cat "$calls")"
fi
rm "$fakes/id"

# No such set.
run bash "$script" runn
if [ "$status" -ne 2 ] || ! grep -q "no package set named 'runn'" "$scratch/out"; then
  fail "unknown set: exit $status: $(cat "$scratch/out")"
fi

# The machine's own dpkg-query: on a machine where the run set is installed (it built this
# test), a second start asks apt-get for nothing.
rm "$fakes/dpkg-query"
mapfile -t run_set < <(bash "$script" --list run)
if dpkg-query -W -f='${db:Status-Abbrev}\n' "${run_set[@]}" 2>/dev/null | grep -qv '^.i' ||
  [ "$(dpkg-query -W "${run_set[@]}" 2>/dev/null | wc -l)" -ne "${#run_set[@]}" ]; then
  echo "note: the run set is not all installed here; the real dpkg-query case is left out"
else
  run bash "$script" run
  if [ "$status" -ne 0 ] || [ -s "$calls" ]; then
    fail "real dpkg-query: exit $status, calls: $(cat "$calls")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "install-deps.sh: all cases passed"
