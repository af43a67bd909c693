#!/usr/bin/env bash
# Prints the benchmark table. Every figure is the median of RUNS runs, and the
# figures of one row are measured side by side in the same run.
#   bench/run.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${RUNS:-5}
tools=$build/bench
pollwick=$build/pollwick
work=$(mktemp -d "${TMPDIR:-/tmp}/pollwick-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The window's figures run offscreen, with a settings store of their own.
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
check_rows=()

# Prints "median_seconds peak_kb"; a failed command ends the benchmark.
measure() {
  local figures
  figures=$("$tools/measure" "$runs" "$@") || exit 1
  echo "$figures"
}
# The same for `pollwick check`, which exits with 1 when it has findings.
measure_check() {
  local figures
  figures=$("$tools/measure" --status 1 "$runs" "$@") || exit 1
  echo "$figures"
}
mbps() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-34s %12s %12s %12s %12s %10s %10s\n' "generation (median of $runs)" \
  "pollwick" "md4c" "cat input" "write page" "x md4c" "x floor"
for mb in 10 100; do
  "$tools/make_inputs" "$mb" "$work/q.txt" "$work/q.md"
  in_bytes=$(stat -c %s "$work/q.txt")
  md_bytes=$(stat -c %s "$work/q.md")
  mkdir -p "$work/out"
  # The run tells the input's findings on standard error before the page.
  if ! "$pollwick" generate --questions "$work/q.txt" --output "$work/out" \
    --title page --background none.gif >/dev/null 2>"$work/generate.err"; then
    tail -n 5 "$work/generate.err"
    exit 1
  fi
  page_bytes=$(stat -c %s "$work/out/page.htm")
  findings=$({ "$pollwick" check "$work/q.txt" || true; } | wc -l)

  gen_figures=$(measure "$pollwick" generate --questions "$work/q.txt" \
    --output "$work/out" --title page --background none.gif)
  read -r gen gen_kb <<<"$gen_figures"
  md_figures=$(measure "$tools/md4c_render" "$work/q.md" "$work/q.html")
  read -r md _ <<<"$md_figures"
  cat_figures=$(measure sh -c "cat '$work/q.txt' > '$work/copy'")
  read -r cat_s _ <<<"$cat_figures"
  write_figures=$(measure sh -c "head -c $page_bytes /dev/zero > '$work/zeros'")
  read -r write_s _ <<<"$write_figures"
  check_figures=$(measure_check "$pollwick" check "$work/q.txt")
  read -r check_s check_kb <<<"$check_figures"

  gen_mbps=$(mbps "$in_bytes" "$gen")
  md_mbps=$(mbps "$md_bytes" "$md")
  floor=$(awk -v a="$cat_s" -v b="$write_s" 'BEGIN { print a + b }')
  printf '%-34s %9s MB/s %7s MB/s %9.3f s %9.3f s %10s %10s\n' \
    "$mb MB markup ($((page_bytes / 1000000)) MB page)" "$gen_mbps" "$md_mbps" \
    "$cat_s" "$write_s" "$(ratio "$gen_mbps" "$md_mbps")" \
    "$(ratio "$gen" "$floor")"
  printf '%-34s %9s MB   %12s %12s\n' "  peak memory, input $((in_bytes / 1000000)) MB" \
    "$((gen_kb / 1000))" "" ""
  check_mbps=$(mbps "$in_bytes" "$check_s")
  check_rows+=("$(printf '%-34s %9s MB/s %7s MB/s %10s %10s %9s MB %9s MB' \
    "$mb MB markup" "$check_mbps" "$gen_mbps" "$(ratio "$gen" "$check_s")" \
    "$findings" "$((check_kb / 1000))" "$((gen_kb / 1000))")")
  rm -f "$work"/q.* "$work"/copy "$work"/zeros "$work"/out/* "$work"/generate.err
done

# `pollwick check` on the same markup, beside `pollwick generate`, which
# checks it too before it writes the page. Findings go to /dev/null.
echo
printf '%-34s %12s %12s %10s %10s %12s %12s\n' "markup check (median of $runs)" \
  "check" "generate" "x generate" "findings" "check peak" "gen. peak"
printf '%s\n' "${check_rows[@]}"

echo
printf '%-34s %12s %12s %12s %12s %8s %12s %12s\n' "keystroke in the questions box" \
  "at the end" "mid-text" "highlighting" "file write" "ratio" "load" "load plain"
"$tools/keystroke_store_bench" |
  while read -r _ bytes store _ file _ middle _ highlight _ load _ load_plain; do
    printf '%-34s %9s ms %9s ms %9s ms %9s ms %8s %9s ms %9s ms\n' \
      "  question text of $((bytes / 1024)) KB" "$store" "$middle" \
      "$highlight" "$file" "$(ratio "$store" "$file")" "$load" "$load_plain"
  done

echo
start_runs=$((runs * 3))
printf '%-34s %12s %12s %10s\n' "start-up to window shown ($start_runs runs)" \
  "pollwick" "bare Qt" "ratio"
pollwick_figures=$("$tools/measure" "$start_runs" "$tools/startup_bench" pollwick)
bare_figures=$("$tools/measure" "$start_runs" "$tools/startup_bench" bare)
read -r pollwick_s _ <<<"$pollwick_figures"
read -r bare_s _ <<<"$bare_figures"
printf '%-34s %9.1f ms %9.1f ms %10s\n' "  offscreen, no splash" \
  "$(awk -v s="$pollwick_s" 'BEGIN { print s * 1000 }')" \
  "$(awk -v s="$bare_s" 'BEGIN { print s * 1000 }')" \
  "$(ratio "$pollwick_s" "$bare_s")"

echo
# The collector. Durable POSTs: 8 keep-alive clients posting the sample's
# answers to `pollwick serve`, each answered only after its commit, beside the
# ceiling: the same rows inserted straight into SQLite in batches of 100, WAL
# and synchronous=FULL, on the same disk. Then the results with 10,000 and
# with 1,000,000 stored responses, and the CSV of 1,000,000.
cbench=$tools/collector_bench
mkdir -p "$work/site"
SOURCE_DATE_EPOCH=1767225600 "$pollwick" generate --sample --output "$work/site" >/dev/null
page_file="$work/site/My Product Survey.htm"
page_url="/results/My%20Product%20Survey"

# start_serve DATABASE: sets serve_pid, port and token.
start_serve() {
  "$pollwick" serve "$work/site" --listen 127.0.0.1:0 --database "$1" \
    >"$work/serve.out" 2>/dev/null &
  serve_pid=$!
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/serve.out")" -ge 2 ] && break
    sleep 0.1
  done
  port=$(sed -n '1s/.*:\([0-9]*\)\/$/\1/p' "$work/serve.out")
  token=$(sed -n '2s/.*token=//p' "$work/serve.out")
  [ -n "$port" ] || { echo "pollwick serve did not start" >&2; exit 1; }
}
stop_serve() { kill -TERM "$serve_pid"; wait "$serve_pid"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

posts=()
ceilings=()
for _ in $(seq "$runs"); do
  rm -f "$work"/load.sqlite* "$work"/ceiling.sqlite*
  start_serve "$work/load.sqlite"
  posts+=("$("$cbench" load "$port" 4 8)")
  stop_serve
  ceilings+=("$("$cbench" ceiling "$work/ceiling.sqlite" "$page_file" 20000)")
done
post_rate=$(printf '%s\n' "${posts[@]}" | median)
ceiling_rate=$(printf '%s\n' "${ceilings[@]}" | median)
printf '%-34s %12s %12s %10s\n' "collector (median of $runs)" "serve" "ceiling" "ratio"
printf '%-34s %8s /s %9s /s %10s\n' "  durable POSTs, 8 clients" \
  "$post_rate" "$ceiling_rate" "$(ratio "$post_rate" "$ceiling_rate")"

# results_times: prints "json_ms htm_ms", each the median of 21 requests.
results_times() {
  start_serve "$work/results.sqlite"
  read -r json_ms _ <<<"$("$cbench" get "$port" "$token" "$page_url.json" 21)"
  read -r htm_ms _ <<<"$("$cbench" get "$port" "$token" "$page_url.htm" 21)"
  stop_serve
  echo "$json_ms $htm_ms"
}
rm -f "$work"/results.sqlite*
"$cbench" fill "$work/results.sqlite" "$page_file" 10000
read -r json_10k htm_10k <<<"$(results_times)"
"$cbench" fill "$work/results.sqlite" "$page_file" 990000
read -r json_1m htm_1m <<<"$(results_times)"
printf '%-34s %12s %12s %10s\n' "results page" "10,000" "1,000,000" "ratio"
printf '%-34s %9s ms %9s ms %10s\n' "  /results/PAGE.json" "$json_10k" "$json_1m" \
  "$(ratio "$json_1m" "$json_10k")"
printf '%-34s %9s ms %9s ms %10s\n' "  /results/PAGE.htm" "$htm_10k" "$htm_1m" \
  "$(ratio "$htm_1m" "$htm_10k")"

# The CSV from a server started for it alone, so that its peak resident set
# is the download's.
start_serve "$work/results.sqlite"
read -r csv_ms csv_bytes <<<"$("$cbench" get "$port" "$token" "$page_url.csv" 1)"
csv_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$serve_pid/status")
stop_serve
printf '%-34s %9s s  %9s MB %9s MB peak\n' "  CSV of 1,000,000 responses" \
  "$(awk -v ms="$csv_ms" 'BEGIN { printf "%.1f", ms / 1000 }')" \
  "$((csv_bytes / 1000000))" "$((csv_kb / 1000))"
