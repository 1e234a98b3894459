#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. The network
# tests start real servers on loopback: openssl makes their certificates,
# pyftpdlib serves FTP, aiosmtpd SMTP, dovecot IMAP and POP3. The window smoke test
# runs on Xvfb, clicks with xdotool and takes screenshots with imagemagick.
# Text in windows uses FreeType and fontconfig (opened at run time) with the
# Liberation fonts ("Arial", "Times", "Courier New") and DejaVu as the default;
# the fontconfig package keeps the font caches that make finding a font quick.
exec "$(dirname "$0")/apt-ensure.sh" g++ cmake ninja-build pkg-config python3 libgc-dev zlib1g-dev \
  libstb-dev libedit-dev libasound2-dev libfltk1.3-dev libffi-dev libcurl4-openssl-dev libssl-dev \
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation fonts-dejavu-core googletest libgtest-dev \
  openssl python3-pyftpdlib python3-aiosmtpd dovecot-imapd dovecot-pop3d \
  xvfb xdotool xclip imagemagick tk
