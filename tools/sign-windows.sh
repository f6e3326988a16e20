#!/usr/bin/env bash
# Signs a Windows program or installer in place: Authenticode with SHA-256 (osslsigncode), and an
# RFC 3161 time stamp when a time-stamp server is named, so that the signature outlives the
# certificate. Called by the Windows build for each program it ships and by makensis for the
# installer and its uninstaller.
#   tools/sign-windows.sh PKCS12 PASSWORD_FILE TIMESTAMP_URL FILE     (TIMESTAMP_URL may be "")
set -euo pipefail
if [[ $# -ne 4 ]]; then
  echo "usage: $0 PKCS12 PASSWORD_FILE TIMESTAMP_URL FILE" >&2
  exit 2
fi
pkcs12=$1 password_file=$2 timestamp_url=$3 file=$4
arguments=(sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -n "Backup Vitrano"
           -in "$file" -out "$file.signed")
[[ -z "$timestamp_url" ]] || arguments+=(-ts "$timestamp_url")
rm -f "$file.signed"
if ! osslsigncode "${arguments[@]}" > /dev/null; then
  rm -f "$file.signed"
  echo "Could not sign $file" >&2
  exit 1
fi
mv -f "$file.signed" "$file"
