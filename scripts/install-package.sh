#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pip-installs talvex into the interpreter PY (make sky), unless the same
# sources are installed there already: a second make sky does not rebuild the
# extensions. Then says where the talvex command is.
#   scripts/install-package.sh PY STAMP_FILE
set -euo pipefail
PY=$1
STAMP_FILE=$2

# What was built: every source file of the package, by content, and the
# interpreter it was installed into.
sources_stamp() {
  {
    echo "$PY"
    find core classical engine binding python cmake CMakeLists.txt pyproject.toml VERSION \
         -type f ! -name '*.pyc' ! -path '*/__pycache__/*' -print0 | sort -z | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
}

stamp=$(sources_stamp)
if [ -f "$STAMP_FILE" ] && [ "$(cat "$STAMP_FILE")" = "$stamp" ] \
   && "$PY" -c 'import talvex._engine, talvexc' 2>/dev/null; then
  echo "talvex: installed and current in $PY: not rebuilt"
else
  "$PY" -m pip install -q --disable-pip-version-check .
  mkdir -p "$(dirname "$STAMP_FILE")"
  echo "$stamp" > "$STAMP_FILE"
fi

command_path=$(dirname "$PY")/talvex
if [ -x "$command_path" ] && [ "$(command -v talvex 2>/dev/null || true)" != "$command_path" ]; then
  echo "talvex: the command is $command_path (not on PATH: run it by that path, or add" \
       "$(dirname "$command_path") to PATH)"
fi
