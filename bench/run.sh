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
