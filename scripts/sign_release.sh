#!/usr/bin/env bash
# Signs a release archive: writes ARCHIVE.manifest and ARCHIVE.manifest.sig
# beside it, to be published as assets of the release with the archive.
#
#   QUORREL_SIGNING_KEY=FILE QUORREL_RELEASE_VERSION=VERSION bash scripts/sign_release.sh ARCHIVE
#
# FILE is the secret key quorrel-sign keygen made: keep it outside this tree
# and out of every repository. VERSION is the build's version, as the game
# was built with it (-DQUORREL_BUILD_VERSION). QUORREL_SIGNATURE_DAYS (365)
# is how long the signature may be installed from. quorrel-sign is taken from
# the build folder ($QUORREL_BUILD_DIR, else build/). scripts/package.sh runs
# this itself when QUORREL_SIGNING_KEY is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archive=${1:?usage: sign_release.sh ARCHIVE}
key=${QUORREL_SIGNING_KEY:?QUORREL_SIGNING_KEY names the secret key file}
version=${QUORREL_RELEASE_VERSION:?QUORREL_RELEASE_VERSION names the version being released}
tool=${QUORREL_BUILD_DIR:-$root/build}/quorrel-sign
[ -x "$tool" ] || { echo "sign_release: $tool is not built" >&2; exit 1; }
"$tool" manifest "$archive" --key "$key" --version "$version" --days "${QUORREL_SIGNATURE_DAYS:-365}"
