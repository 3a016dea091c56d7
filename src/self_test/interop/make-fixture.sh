#!/usr/bin/env bash
# Writes InteropFixture.inc: a catalogue body signed by libgcrypt's Ed25519
# with a key pair made for the purpose and thrown away (only its public half
# is kept). Run once; the output is committed. Needs gcc and libgcrypt20-dev.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
url="https://songs.marvow.com/kelvane/update"   # the self-test's update page
body='{"format":1,"serial":2026110901,"expires":"2027-11-09T00:00:00Z","kelvane":{"min":"0.1.0","latest":"0.1.0","url":"'"$url"'"},"generated":"2026-11-09","packs":[]}'
gcc -O2 -o "$work/make-fixture" "$here/make-fixture.c" $(libgcrypt-config --cflags --libs)
mapfile -t out < <("$work/make-fixture" "$body")
[ "${#out[@]}" -eq 3 ] || { echo "make-fixture failed" >&2; exit 1; }
{
  echo "// Made by make-fixture.sh (libgcrypt Ed25519); do not edit."
  echo "inline constexpr std::string_view interopBody = R\"($body)\";"
  echo "inline constexpr std::string_view interopPublicKey = \"${out[0]}\";"
  echo "inline constexpr std::string_view interopSignature = \"${out[1]}\";"
  echo "inline constexpr std::string_view interopDigest = \"${out[2]}\";"
} > "$here/InteropFixture.inc"
