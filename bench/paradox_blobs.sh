#!/usr/bin/env bash
# "Adicionar" of memos into a Paradox table (run by bench/run.sh, or alone):
#   bench/paradox_blobs.sh BUILD_DIR [RECORDS...]
# The destination is a copy of the sample CUSTOMER family (keyed on an autoincrement, a memo in
# one record of four stored in its .MB, a secondary index); the source is a dBase table of
# CUSTOMER's own records repeated. The same run without the memo column shows what the blobs cost: the
# cost per record must not grow with the number of blobs already written.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(20000 100000 200000)
here=$(cd "$(dirname "$0")" && pwd)
work=${QUILLORA_BENCH_DIR:-/tmp/quillora-bench}
samples=${QUILLORA_SAMPLES:-$here/../../shared/samples}
family="$samples/paradox/paradoxdriver/db"
cli="$build/bin/quillora-cli"
if [ ! -f "$family/CUSTOMER.DB" ]; then
  echo "== Paradox blobs skipped: the samples folder ($samples) is missing"
  exit 0
fi
mkdir -p "$work"

# CUSTOMER's records as quillora-cli dumps them, repeated up to N records in a dBase table with a
# memo file (written by make_memo_dbf.py, not by Quillora); the key is left out.
"$cli" dump --locale pt_BR "$family/CUSTOMER.DB" > "$work/px_blob_customer.csv"
make_source() {
  /usr/bin/python3 "$here/make_memo_dbf.py" "$work/px_blob_customer.csv" "$1" "$2" FirstName=FIRSTNAME:C:51 \
    LastName=LASTNAME:C:50 EMail=EMAIL:C:100 Street=STREET:C:30 City=CITY:C:15 State/Prov=STATE:C:20 \
    Zip/Postal\ Code=ZIP:C:10 Comments=COMMENTS:M DateEntered=ENTERED:D
}
printf 'FirstName=FIRSTNAME\nLastName=LASTNAME\nEMail=EMAIL\nStreet=STREET\nCity=CITY\nState/Prov=STATE\nZip/Postal Code=ZIP\nComments=COMMENTS\nDateEntered=ENTERED\n' \
  > "$work/px_blob.map"
grep -v '^Comments=' "$work/px_blob.map" > "$work/px_blob_nomemo.map"

# One run into a fresh copy of the family; prints "wall cpu peak_kib".
run() {
  local src=$1 map=$2 dest="$work/px_blob_dest"
  rm -rf "$dest"
  mkdir -p "$dest"
  cp "$family"/CUSTOMER.* "$dest/"
  chmod u+w "$dest"/*
  /usr/bin/time -f "%e %U %S %M" -o "$work/px_blob_time" \
    "$cli" process --source "$src" --dest "$dest/CUSTOMER.DB" --map "$map" --operation Adicionar --locale pt_BR \
    >/dev/null 2>"$work/px_blob_err" || { echo "run failed:"; tail -3 "$work/px_blob_err"; return 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/px_blob_time"
}
first_cpu=
last_cpu=
echo "== Adicionar into the CUSTOMER family (a memo in one record of four), with and without the memo (wall s / cpu s / peak KiB)"
for n in "${sizes[@]}"; do
  src="$work/px_blob_$n.dbf"
  [ -f "$src" ] || make_source "$n" "$src"
  read -r memo memocpu memokib < <(run "$src" "$work/px_blob.map")
  "$cli" check "$work/px_blob_dest/CUSTOMER.DB" >/dev/null || echo "  check found faults after $n records"
  read -r plain plaincpu plainkib < <(run "$src" "$work/px_blob_nomemo.map")
  printf '%s records: with memos %.2f s (cpu %s s, %s KiB); without %.2f s (cpu %s s, %s KiB); per record with memos %.1f us\n' \
    "$n" "$memo" "$memocpu" "$memokib" "$plain" "$plaincpu" "$plainkib" \
    "$(/usr/bin/python3 -c "print($memo * 1e6 / $n)")"
  last_cpu=$(/usr/bin/python3 -c "print($memocpu / $n)")
  first_cpu=${first_cpu:-$last_cpu}
done
# Linear when the cost per record at the largest size is about the smallest size's.
printf 'ratio per-record cpu, %s over %s records: %.2f\n' "${sizes[-1]}" "${sizes[0]}" \
  "$(/usr/bin/python3 -c "print($last_cpu / $first_cpu)")"
