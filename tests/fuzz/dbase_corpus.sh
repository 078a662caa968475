#!/usr/bin/env bash
# Builds the seed corpus of fuzz_dbase from the dBase samples: each .dbf alone, and each .dbf
# with its .dbt after the "\n--dbt--\n" marker and its .mdx after "\n--mdx--\n" where it has them.
# With "ndx" as third argument, the corpus of fuzz_dbase_ndx instead: each .dbf that has an .ndx
# of its name, followed by "\n--ndx--\n" and the .ndx (and by its .dbt, where it has one).
# Seeds stay within the fuzzers' input cap (FUZZ_MAX_LEN, 65536 bytes by default): a lone .dbf
# over it keeps the records that fit, its header counting just those; a seed of several files
# over it is left out.
#   tests/fuzz/dbase_corpus.sh SAMPLES_DIR/dbase OUT_DIR [ndx]
set -euo pipefail
src=$1
out=$2
mode=${3:-}
cap=${FUZZ_MAX_LEN:-65536}
mkdir -p "$out"

# keep FILE: leaves out a seed over the cap.
keep() {
  if [ "$(stat -c %s "$1")" -gt "$cap" ]; then rm -f "$1"; fi
}

# cut_dbf FROM TO: the table with the records that fit in the cap, the header's count and the
# end mark set to match.
cut_dbf() {
  python3 - "$1" "$2" "$cap" <<'PY'
import struct, sys
src, dst, cap = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, 'rb').read()
if len(data) > cap and len(data) >= 12:
    header, record = struct.unpack_from('<HH', data, 8)
    if header < 32 or record < 1 or header + 1 > cap:
        sys.exit(0)  # no record fits: left out
    records = (cap - header - 1) // record
    data = bytearray(data[:header + records * record])
    struct.pack_into('<I', data, 4, records)
    data += b'\x1a'
open(dst, 'wb').write(data)
PY
}

sibling() {  # sibling TABLE EXT: the file beside TABLE with its name and that extension, any case
  find "$(dirname "$1")" -maxdepth 1 -iname "$(basename "${1%.*}").$2" | head -1
}

find "$src" -type f \( -iname '*.dbf' \) | while read -r f; do
  name=$(basename "$(dirname "$f")")_$(basename "$f")
  memo=$(sibling "$f" dbt)
  if [ "$mode" = ndx ]; then
    index=$(sibling "$f" ndx)
    [ -n "$index" ] || continue
    {
      cat "$f"
      printf '\n--ndx--\n'; cat "$index"
      if [ -n "$memo" ]; then printf '\n--dbt--\n'; cat "$memo"; fi
    } > "$out/$name+ndx"
    keep "$out/$name+ndx"
    continue
  fi
  cut_dbf "$f" "$out/$name"
  index=$(sibling "$f" mdx)
  if [ -n "$memo" ]; then
    { cat "$f"; printf '\n--dbt--\n'; cat "$memo"; } > "$out/$name+dbt"
    keep "$out/$name+dbt"
  fi
  if [ -n "$index" ]; then
    {
      cat "$f"
      if [ -n "$memo" ]; then printf '\n--dbt--\n'; cat "$memo"; fi
      printf '\n--mdx--\n'; cat "$index"
    } > "$out/$name+mdx"
    keep "$out/$name+mdx"
  fi
done
