#!/usr/bin/env bash
# sign.sh FILE DESCRIPTION: signs the Windows program FILE in place with Authenticode (osslsigncode,
# SHA-256) using the maker's certificate:
#   LAUNCHER_SIGN_PFX            the PKCS#12 file (certificate and private key); required
#   LAUNCHER_SIGN_PASSWORD       its password (may be empty, but must be set)
#   LAUNCHER_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional; without one the signature
#                                is valid only while the certificate is)
# The password reaches osslsigncode through a file in a private folder, never on a command line.
# build_installer.sh also runs this from makensis (!uninstfinalize) on the uninstaller.
set -euo pipefail
file=$1 description=$2
[ -n "${LAUNCHER_SIGN_PFX:-}" ] || { echo "sign: LAUNCHER_SIGN_PFX is not set" >&2; exit 1; }
[ -r "$LAUNCHER_SIGN_PFX" ] || { echo "sign: cannot read LAUNCHER_SIGN_PFX ($LAUNCHER_SIGN_PFX)" >&2; exit 1; }
[ -n "${LAUNCHER_SIGN_PASSWORD+set}" ] || { echo "sign: LAUNCHER_SIGN_PASSWORD is not set" >&2; exit 1; }

private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
# printf is a shell builtin: the password is not on any process's command line.
(umask 077 && printf '%s' "$LAUNCHER_SIGN_PASSWORD" >"$private/password")

timestamp=()
if [ -n "${LAUNCHER_SIGN_TIMESTAMP_URL:-}" ]; then timestamp=(-ts "$LAUNCHER_SIGN_TIMESTAMP_URL"); fi
# osslsigncode writes a new file: signed beside it, then moved over it.
osslsigncode sign -pkcs12 "$LAUNCHER_SIGN_PFX" -readpass "$private/password" -h sha256 -n "$description" \
  "${timestamp[@]}" -in "$file" -out "$private/signed" >"$private/out" 2>&1 ||
  { echo "sign: osslsigncode could not sign $file:" >&2; cat "$private/out" >&2; exit 1; }
cat "$private/signed" >"$file"
echo "sign: signed $description ($(basename "$file"))${timestamp:+, time-stamped}" >&2
