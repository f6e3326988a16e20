#!/bin/sh
# Fuzzes the table file parser (header, descriptors, records, values) with libFuzzer.
#
#   store/fuzz/run-fuzz.sh SECONDS [BUILD_DIR]
#
# Runs BUILD_DIR/store-fuzz/adt-parser-fuzz (the Linux build makes it with clang++,
# -fsanitize=fuzzer,address,undefined; this script has the build bring it up to date first) for
# SECONDS on a corpus kept in BUILD_DIR/store-fuzz/corpus, seeded with the engine-written
# store/tests/data/test.adt, with tables of make-store-table, and with the inputs in
# store/fuzz/regressions, each of which once made the parser fail: add every new crash-* input
# there once its fault is fixed, so that every run tries it first. BUILD_DIR is build when not
# given. ctest runs it for 20 seconds (store.fuzz). For a longer run, before a release or after
# changing store/AdtFormat.cpp, give it half an hour on both cores:
#
#   store/fuzz/run-fuzz.sh 1800 build        # then look in build/store-fuzz for crash-* files
#
# Exit status 0 when no input made the parser crash or leak; a crash leaves its input there.
set -eu
seconds=${1:?usage: run-fuzz.sh SECONDS [BUILD_DIR]}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${2:-$source_dir/build}" && pwd)
work=$build_dir/store-fuzz
fuzzer=$work/adt-parser-fuzz
mkdir -p "$work/corpus" "$work/seeds"

# A no-op when ctest runs it after the build; after an edit to the parser it compiles it again.
cmake --build "$build_dir" --target adt-parser-fuzz make-store-table

cp "$source_dir/store/tests/data/test.adt" "$work/seeds/engine-test.adt"
"$build_dir/make-store-table" --company "Mercado Bom Preço Ltda" --tax-id 12.345.678/0001-90 \
    --next-backup 10/12/2026 "$work/seeds/CadLojas.adt"
"$build_dir/make-store-table" --company "" --tax-id "" --next-backup "" "$work/seeds/empty-values.adt"

cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
    corpus seeds "$source_dir/store/fuzz/regressions"
