#!/bin/sh
# Checks every tracked C++ source and header against the repository's own
# .clang-format; exits non-zero and names the files that differ.
set -e
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
git ls-files -z -- '*.cc' '*.h' | xargs -0 "$CLANG_FORMAT" --style=file --dry-run --Werror
