#!/usr/bin/env bash
# Installs the Debian packages that kelmo needs and that are missing.
#   scripts/setup.sh          what the program needs
#   scripts/setup.sh --tests  also what the tests, fuzzers and benchmarks need
set -euo pipefail

packages=(cmake make g++ pkg-config libunicorn-dev nettle-dev libicu-dev libcli11-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev gcc-arm-none-eabi binutils-arm-none-eabi valgrind
             clang-19 libclang-rt-19-dev libbenchmark-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
