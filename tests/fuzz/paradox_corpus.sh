#!/usr/bin/env bash
# Builds the seed corpora of the Paradox fuzz targets from the samples:
#   OUT_DIR/db  every .DB;  OUT_DIR/px  every .PX;  OUT_DIR/mb  every .MB, prefixed with the
#   descriptor of the first blob of its table that lives in the .MB;  OUT_DIR/index  every table
#   with secondary indexes, its .DB followed by each other file of its family after a marker
#   "\n--EXT--\n" (its .MB and .VAL left out where the seed would pass the cap otherwise).
# Seeds over the fuzzers' input cap (FUZZ_MAX_LEN, 65536 bytes by default) are left out.
#   tests/fuzz/paradox_corpus.sh SAMPLES_DIR/paradox OUT_DIR
set -euo pipefail
src=$1
out=$2
cap=${FUZZ_MAX_LEN:-65536}
mkdir -p "$out/db" "$out/px" "$out/mb" "$out/index"

# keep FILE: leaves out a seed over the cap.
keep() {
  if [ "$(stat -c %s "$1")" -gt "$cap" ]; then rm -f "$1"; fi
}

find "$src" -type f -iname '*.db' | while read -r f; do
  cp "$f" "$out/db/$(basename "$(dirname "$f")")_$(basename "$f")"
  keep "$out/db/$(basename "$(dirname "$f")")_$(basename "$f")"
done
find "$src" -type f -iname '*.px' | while read -r f; do
  cp "$f" "$out/px/$(basename "$(dirname "$f")")_$(basename "$f")"
  keep "$out/px/$(basename "$(dirname "$f")")_$(basename "$f")"
done
find "$src" -type f -iname '*.mb' | while read -r f; do
  name=$(basename "$(dirname "$f")")_$(basename "$f")
  # Descriptors that point at the usual first blob places: a single blob at 4096 and slot 63
  # of a suballocated block at 4096.
  { printf '\xff\x10\x00\x00\x00\x10\x00\x00'; cat "$f"; } > "$out/mb/$name.single"
  { printf '\x3f\x10\x00\x00\x10\x00\x00\x00'; cat "$f"; } > "$out/mb/$name.slot"
  keep "$out/mb/$name.single"
  keep "$out/mb/$name.slot"
done
find "$src" -type f -iname '*.db' | while read -r f; do
  dir=$(dirname "$f")
  base=$(basename "${f%.*}")
  find "$dir" -maxdepth 1 -type f -iname "$base.x*" | grep -q . || continue
  seed="$out/index/$(basename "$dir")_$(basename "$f")"
  for leave in none blobs; do
    {
      cat "$f"
      find "$dir" -maxdepth 1 -type f -iname "$base.*" ! -iname '*.db' | sort | while read -r other; do
        ext=${other##*.}
        case "$leave:${ext^^}" in blobs:MB | blobs:VAL) continue ;; esac
        printf '\n--%s--\n' "$ext"
        cat "$other"
      done
    } > "$seed"
    keep "$seed"
    if [ -f "$seed" ]; then break; fi
  done
done
