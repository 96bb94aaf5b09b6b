#!/bin/sh
# Draws the libraries and programs of the build and what links what, from CMake's own
# dependency graph: docs/libraries.dot and docs/libraries.svg (or the path given, without its
# extension). Needs graphviz's dot.
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$source_dir/docs/libraries}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/tools/library_graph.cmake" "$scratch/CMakeGraphVizOptions.cmake"
cmake -S "$source_dir" -B "$scratch" --graphviz="$scratch/libraries.dot" >/dev/null
cp "$scratch/libraries.dot" "$out.dot"
dot -Tsvg "$out.dot" -o "$out.svg"
