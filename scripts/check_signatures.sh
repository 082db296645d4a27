#!/usr/bin/env bash
# The signing of the Windows product, with a throwaway certificate (scripts/test.sh uses both):
#   check_signatures.sh make-cert DIR
#       a self-signed code-signing certificate in DIR: cert.pem, and cert.p12 (certificate and key)
#       protected by $LAUNCHER_SIGN_PASSWORD; DIR should be a private folder outside the clone.
#   check_signatures.sh verify CERT DIST
#       Launcher.exe, the uninstaller as packed in the installer, and the installer in DIST each carry
#       a valid Authenticode signature made with CERT (chain checked against CERT alone, signer's
#       fingerprint compared), and neither one changed byte nor another certificate passes.
# Exits non-zero naming each check that failed.
set -euo pipefail

make_cert() {
  local dir=$1
  [ -n "${LAUNCHER_SIGN_PASSWORD:-}" ] || { echo "signatures: LAUNCHER_SIGN_PASSWORD is not set" >&2; exit 1; }
  mkdir -p "$dir"
  (umask 077
   openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
     -subj "/CN=Launcher Test Code Signing $(openssl rand -hex 4)" \
     -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" 2>/dev/null
   openssl pkcs12 -export -out "$dir/cert.p12" -inkey "$dir/key.pem" -in "$dir/cert.pem" \
     -passout env:LAUNCHER_SIGN_PASSWORD
   rm "$dir/key.pem")
}

fingerprint() { openssl x509 -noout -fingerprint -sha256 -in "$1" | sed 's/^.*=//'; }

verify() {
  local cert=$1 dist=$2 work bad=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  local setup
  setup=$(ls "$dist"/*Setup-*.exe 2>/dev/null | head -1 || true)
  [ -f "$dist/Launcher.exe" ] && [ -n "$setup" ] || { echo "signatures: FAILED: no Launcher.exe or installer in $dist"; return 1; }
  # The uninstaller as the installer holds it (7-Zip reads NSIS installers).
  7zz e -so "$setup" uninstall.exe >"$work/uninstall.exe" 2>"$work/7zz.err" ||
    { echo "signatures: FAILED: uninstall.exe could not be taken out of $setup: $(cat "$work/7zz.err")"; return 1; }

  # Another certificate of the same kind: a signature must not pass against it.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other-key.pem" -out "$work/other.pem" -days 2 \
    -subj "/CN=Launcher Test Code Signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  local want subject
  want=$(fingerprint "$cert")
  subject=$(openssl x509 -noout -subject -nameopt compat -in "$cert" | sed 's/^subject=//')

  local file name out got
  for file in "$dist/Launcher.exe" "$work/uninstall.exe" "$setup"; do
    name=$(basename "$file")
    local fails=""
    # Valid, chained to the throwaway certificate only.
    if ! out=$(osslsigncode verify -in "$file" -CAfile "$cert" 2>&1) ||
       ! grep -qx 'Signature verification: ok' <<<"$out"; then
      fails+="  not verified against $cert:"$'\n'"$(tail -15 <<<"$out")"$'\n'
    fi
    # The signer is that certificate: the one the signature carries has its fingerprint and subject.
    got=""
    if osslsigncode extract-signature -in "$file" -out "$work/$name.p7" >/dev/null 2>&1 &&
       openssl pkcs7 -inform DER -in "$work/$name.p7" -print_certs -out "$work/$name.certs" 2>/dev/null; then
      got=$(fingerprint "$work/$name.certs")
    fi
    [ "$got" = "$want" ] || fails+="  the signature's certificate has the fingerprint '${got:-none}', expected $want"$'\n'
    grep -qF "Subject: $subject" <<<"$out" || fails+="  the signer is not $subject"$'\n'
    # One changed byte in the middle of the signed image breaks it.
    cp "$file" "$work/changed.exe"
    python3 - "$work/changed.exe" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0, 2); middle = f.tell() // 2
    f.seek(middle); b = f.read(1)
    f.seek(middle); f.write(bytes([b[0] ^ 0x01]))
PY
    if osslsigncode verify -in "$work/changed.exe" -CAfile "$cert" >"$work/changed.out" 2>&1; then
      fails+="  still verified with one byte changed"$'\n'
    fi
    # Nor does it pass against another certificate.
    if osslsigncode verify -in "$file" -CAfile "$work/other.pem" >"$work/other.out" 2>&1; then
      fails+="  verified against another certificate too"$'\n'
    fi
    if [ -n "$fails" ]; then
      echo "signatures: FAILED: $name:"$'\n'"$fails"
      bad=1
    else
      echo "signatures: $name: signed by $subject ($want), verified; a changed byte and another certificate fail"
    fi
  done
  return "$bad"
}

case ${1:-} in
  make-cert) make_cert "$2" ;;
  verify) verify "$2" "$3" ;;
  *) echo "usage: $0 make-cert DIR | verify CERT DIST" >&2; exit 2 ;;
esac
