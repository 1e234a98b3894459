#!/usr/bin/env bash
# Peer interpreters and timing tools for `make bench` (python3-cairo for the
# anti-aliased drawing peer, tk and xvfb for the
# layout workload's Tk peer, which needs an X display).
exec "$(dirname "$0")/apt-ensure.sh" python3 python3-pil python3-cairo lua5.4 perl tcl tk xvfb hyperfine time
