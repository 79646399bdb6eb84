#!/usr/bin/env bash
# Fetches and unpacks the Debian source package of an installed package, at the installed
# version, from the machine's own apt sources.
#
#   scripts/fetch-debian-source.sh BINARY-PACKAGE CACHE-FOLDER
#
# Prints the unpacked source tree's path (CACHE-FOLDER/<source>-<version>) on standard output.
# A tree already there is used as it is. The machine's configured sources (one-line and deb822
# files, usually "deb" only) are turned into "deb-src" entries in a private apt configuration
# under a temporary folder: apt-get update and apt-get source run with that configuration's own
# lists and cache, so nothing system-wide changes and no archive host is named here. apt checks
# every file against the signed Sources index, as for any package.
#
# When the installed version is no longer in the configured sources, the newest source there of
# the same upstream release is taken instead, with a warning. Exit status 1 when no source could
# be had (no network, no such source): the caller decides what to do without it.
set -euo pipefail

package=${1:?binary package name}
cache=${2:?cache folder}

version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || {
  echo "fetch-debian-source.sh: $package is not installed" >&2
  exit 1
}
# ${source:Package} is the source name; ${source:Version} differs from the binary's for binNMUs.
source=$(dpkg-query -W -f='${source:Package}' "$package")
source_version=$(dpkg-query -W -f='${source:Version}' "$package")
upstream=${source_version#*:}
upstream=${upstream%-*}
tree=$cache/$source-$source_version
if [ -f "$tree/.quorvel-complete" ]; then
  echo "$tree"
  exit 0
fi

mkdir -p "$cache"
private=$(mktemp -d "$cache/.apt.XXXXXX")
trap 'rm -rf "$private"' EXIT
mkdir -p "$private/lists/partial" "$private/cache/archives/partial" "$private/parts" \
         "$private/unpack"

# Every configured source, as a source-package entry.
: >"$private/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$list" >>"$private/sources.list"
done
count=0
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  count=$((count + 1))
  sed -E 's/^Types:.*/Types: deb-src/I' "$list" >"$private/parts/$count.sources"
done

config=(-o "Dir::Etc::sourcelist=$private/sources.list" -o "Dir::Etc::sourceparts=$private/parts"
        -o "Dir::State::Lists=$private/lists" -o "Dir::Cache=$private/cache"
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "Debug::NoLocking=1")
# As root, apt downloads as its own unprivileged user (_apt): the private folder is given to
# that user, so that the downloads keep that sandbox.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown -R _apt:root "$private"
fi
apt=(apt-get -q "${config[@]}")
if ! "${apt[@]}" update >"$private/update.log" 2>&1; then
  echo "fetch-debian-source.sh: apt-get update of the source lists failed:" >&2
  tail -n 5 "$private/update.log" >&2
  exit 1
fi

cd "$private/unpack"
fetched=
if "${apt[@]}" source --only-source "$source=$source_version" >"$private/source.log" 2>&1; then
  fetched=$source_version
else
  # The archive keeps only the newest revisions: take the newest of the same upstream release
  # that can be had.
  mapfile -t others < <({ apt-cache "${config[@]}" showsrc "$source" 2>/dev/null || true; } \
    | sed -nE "/^Package: $source\$/,/^\$/s/^Version: //p" | sort -uVr)
  for other in "${others[@]}"; do
    other_upstream=${other#*:}
    other_upstream=${other_upstream%-*}
    [ "$other_upstream" = "$upstream" ] && [ "$other" != "$source_version" ] || continue
    rm -rf "${private:?}/unpack/"*
    if "${apt[@]}" source --only-source "$source=$other" >>"$private/source.log" 2>&1; then
      fetched=$other
      echo "fetch-debian-source.sh: $source $source_version is not in the configured sources;" \
           "using $other of the same release" >&2
      break
    fi
  done
fi
if [ -z "$fetched" ]; then
  echo "fetch-debian-source.sh: no source of $source $upstream could be had from the" \
       "configured sources" >&2
  grep -E '^(E|W):' "$private/source.log" | tail -n 3 >&2 || true
  exit 1
fi
unpacked=$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
if [ -z "$unpacked" ]; then
  echo "fetch-debian-source.sh: apt-get source unpacked nothing" >&2
  exit 1
fi
rm -rf "$tree"
mv "$unpacked" "$tree"
echo "$fetched" >"$tree/.quorvel-complete"
echo "$tree"
