#!/usr/bin/env bash
# Peer interpreters and timing tools for `make bench`.
exec "$(dirname "$0")/apt-ensure.sh" python3 python3-pil lua5.4 perl tcl hyperfine time
