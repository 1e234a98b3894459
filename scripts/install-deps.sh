#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
exec "$(dirname "$0")/apt-ensure.sh" g++ cmake ninja-build pkg-config python3 libgc-dev zlib1g-dev \
  libstb-dev libedit-dev libasound2-dev libcurl4-openssl-dev libssl-dev googletest libgtest-dev \
  openssl
