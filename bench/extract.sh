#!/bin/sh
# Extraction benchmark: the installer's normal and safe modes against
# gzip -dc | tar on 20 MB and 200 MB sample payloads (see bench_extract.py).
#   bench/extract.sh [--build DIR] [--sizes 20,200] [--runs N] [--no-build]
exec /usr/bin/python3 "$(dirname "$0")/bench_extract.py" "$@"
