#!/usr/bin/env bash
# The query of scripts/check-path-text finds every line of path_text_cases.cpp marked
# "// crossing" and no other.
set -euo pipefail
query=${1:?crossings.query}
cases=${2:?path_text_cases.cpp}
clang_query=$(command -v clang-query-14 || command -v clang-query)
found=$("$clang_query" -f "$query" "$cases" -- -std=c++20 2>&1 |
  sed -nE 's/^[^:]*:([0-9]+):[0-9]+: note: "(text_to_path|path_to_text)" binds here$/\1/p' | sort -nu)
expected=$(grep -n '// crossing$' "$cases" | cut -d: -f1 | sort -nu)
if [ "$found" != "$expected" ]; then
  echo "FAIL: the query found lines $(echo $found) where the cases mark $(echo $expected)"
  exit 1
fi
echo "ok: the query found the $(echo "$expected" | wc -l) marked crossings and nothing else"
