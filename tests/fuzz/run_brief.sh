#!/usr/bin/env bash
# Runs one fuzz target for a few seconds on a seed corpus built from the sample files.
#   run_brief.sh FUZZER SAMPLES_DIR CORPUS_DIR SECONDS
set -euo pipefail
fuzzer=$1 samples=$2 corpus=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
export FUZZ_MAX_LEN=65536  # the corpus scripts keep their seeds within it
if [ ! -d "$samples" ]; then
  echo "samples folder $samples is absent: fuzz run skipped"
  exit 0
fi
rm -rf "$corpus"
mkdir -p "$corpus"
case "$(basename "$fuzzer")" in
  fuzz_dbase) "$here/dbase_corpus.sh" "$samples/dbase" "$corpus" ;;
  fuzz_dbase_ndx) "$here/dbase_corpus.sh" "$samples/dbase" "$corpus" ndx ;;
  fuzz_filter) "$here/filter_corpus.sh" "$corpus" ;;
  fuzz_journal) python3 "$here/journal_corpus.py" "$corpus" ;;
  fuzz_paradox_*)
    # The Paradox corpus script makes one folder per target: db, index, mb, px.
    "$here/paradox_corpus.sh" "$samples/paradox" "$corpus.all"
    part=$(basename "$fuzzer"); part=${part#fuzz_paradox_}
    cp -r "$corpus.all/$part/." "$corpus/"
    rm -rf "$corpus.all"
    ;;
esac
# Inputs are capped: larger ones cost more to run than they add (a seed of a megabyte would
# otherwise set the size libFuzzer grows its inputs to).
exec "$fuzzer" -max_len="$FUZZ_MAX_LEN" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  "$corpus"
