#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build and test, when missing.
set -euo pipefail

packages=(
  cmake g++ make
  libboost-dev libboost-program-options-dev libboost-timer-dev
  libboost-serialization-dev libboost-thread-dev libboost-system-dev
  libglpk-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
  else
    SUDO="sudo"
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
