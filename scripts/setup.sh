#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ ccache pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  rapidjson-dev libxml2-dev libxslt1-dev zlib1g-dev libicu-dev \
  libboost-dev libboost-filesystem-dev libboost-regex-dev libboost-iostreams-dev \
  libboost-program-options-dev \
  libgdal-dev gdal-bin libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core fonts-lohit-deva fonts-wqy-microhei libpng-dev \
  libjpeg-dev libimagequant-dev libuemf-dev emf2svg ghostscript \
  p7zip-full unzip curl python3 python3-gdal python3-zeep libxml2-utils proj-bin mapserver-bin mapcache-tools spawn-fcgi lighttpd locales \
  python3-jsonschema \
  python3-owslib \
  librsvg2-dev \
  libcurl4-openssl-dev \
  libssl-dev \
  libdeflate-dev \
  libprotobuf-dev protobuf-compiler nodejs >/dev/null
# The number-format tests run under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qix "de_DE.utf8"; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
