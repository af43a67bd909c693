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
# The last input's question numbers count on past 999: every later question
# is a long-number finding as well as a duplicate.
for input in 10 100 50:past-999; do
  mb=${input%%:*}
  label="$mb MB markup"
  if [ "$input" != "$mb" ]; then
    "$tools/make_inputs" "$mb" "$work/q.txt" "$work/q.md" --past-999
    label="$mb MB, numbers > 999"
  else
    "$tools/make_inputs" "$mb" "$work/q.txt" "$work/q.md"
  fi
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
    "$label ($((page_bytes / 1000000)) MB page)" "$gen_mbps" "$md_mbps" \
    "$cat_s" "$write_s" "$(ratio "$gen_mbps" "$md_mbps")" \
    "$(ratio "$gen" "$floor")"
  printf '%-34s %9s MB   %12s %12s\n' "  peak memory, input $((in_bytes / 1000000)) MB" \
    "$((gen_kb / 1000))" "" ""
  check_mbps=$(mbps "$in_bytes" "$check_s")
  check_rows+=("$(printf '%-34s %9s MB/s %7s MB/s %10s %10s %9s MB %9s MB' \
    "$label" "$check_mbps" "$gen_mbps" "$(ratio "$gen" "$check_s")" \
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
# The collector. Durable POSTs: keep-alive clients posting the sample's
# answers to `pollwick serve`, each answered only after its commit, beside
# the ceiling: the same rows inserted straight into SQLite in batches of 100,
# WAL and synchronous=FULL, on the same disk. Then the same on PostgreSQL,
# one process and two sharing the database, while its sessions are watched
# for lock waits. Then the results with 10,000 and with 1,000,000 stored
# responses, and the CSV of 1,000,000.
cbench=$tools/collector_bench
mkdir -p "$work/site"
SOURCE_DATE_EPOCH=1767225600 "$pollwick" generate --sample --output "$work/site" >/dev/null
page_file="$work/site/My Product Survey.htm"
page_url="/results/My%20Product%20Survey"

# start_serve DATABASE: starts one more server; sets port and token, and
# adds its process to serve_pids. No per-client limit: the load comes from
# a few addresses.
serve_pids=()
start_serve() {
  local out=$work/serve${#serve_pids[@]}.out
  # A server of an earlier round left its lines here; they must not be read
  # as the new one's.
  rm -f "$out"
  "$pollwick" serve "$work/site" --listen 127.0.0.1:0 --database "$1" \
    --max-posts-per-minute 0 >"$out" 2>/dev/null &
  serve_pids+=($!)
  for _ in $(seq 100); do
    [ -f "$out" ] && [ "$(wc -l <"$out")" -ge 2 ] && break
    sleep 0.1
  done
  port=$(sed -n '1s/.*:\([0-9]*\)\/$/\1/p' "$out")
  token=$(sed -n '2s/.*token=//p' "$out")
  [ -n "$port" ] || { echo "pollwick serve did not start" >&2; exit 1; }
}
stop_serve() {
  kill -TERM "${serve_pids[@]}"
  wait "${serve_pids[@]}"
  serve_pids=()
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A PostgreSQL 15 server of the bench's own in a folder of its own, reached
# over a Unix socket there, durable as shipped (fsync, synchronous_commit
# and full_page_writes on); as root it runs as the user postgres.
pg_bin=/usr/lib/postgresql/15/bin
pg=$(mktemp -d "${TMPDIR:-/tmp}/pollwick-bench-pg-XXXXXX")
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$pg"
  as_postgres=(runuser -u postgres --)
fi
trap '"${as_postgres[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -m immediate -w stop \
  >/dev/null 2>&1; rm -rf "$work" "$pg"' EXIT
# initdb skips syncing its own files; the server syncs every commit.
"${as_postgres[@]}" "$pg_bin/initdb" -D "$pg/data" -A trust -U pollwick \
  -E UTF8 --locale=C.UTF-8 --no-sync >"$pg/setup.log" 2>&1
"${as_postgres[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/log" -w \
  -o "-k '$pg' -c listen_addresses='' -c max_connections=100" start \
  >>"$pg/setup.log" 2>&1
pg_databases=0
# new_pg_database: sets pg_address to a database made for one measurement.
new_pg_database() {
  pg_databases=$((pg_databases + 1))
  "${as_postgres[@]}" "$pg_bin/createdb" -h "$pg" -U pollwick "load$pg_databases"
  pg_address="postgresql:///load$pg_databases?host=$pg&user=pollwick"
}

declare -A posts
keyed=()
ceilings=()
pg_one=()
pg_two=()
pg_waits=0
pg_wait_events=()
for _ in $(seq "$runs"); do
  for clients in 8 64 256; do
    rm -f "$work"/load.sqlite*
    start_serve "$work/load.sqlite"
    posts[$clients]+="$("$cbench" load "$port" 4 "$clients") "
    stop_serve
  done
  # The same 64 clients, each post from a page load of its own, as the
  # rendered page posts.
  rm -f "$work"/load.sqlite*
  start_serve "$work/load.sqlite"
  keyed+=("$("$cbench" load "$port" 4 64 "$work/load.sqlite.form-secret")")
  stop_serve
  rm -f "$work"/ceiling.sqlite*
  ceilings+=("$("$cbench" ceiling "$work/ceiling.sqlite" "$page_file" 20000)")

  new_pg_database
  start_serve "$pg_address"
  pg_one+=("$("$cbench" load "$port" 4 64)")
  stop_serve
  new_pg_database
  start_serve "$pg_address"
  first_port=$port
  start_serve "$pg_address"
  "$cbench" waits "$pg_address" 100 36 >"$work/waits" &
  waits_pid=$!
  pg_two+=("$("$cbench" load "$first_port,$port" 4 64)")
  wait "$waits_pid"
  read -r waited events <"$work/waits"
  pg_waits=$((pg_waits + waited))
  [ "$events" = - ] || pg_wait_events+=("$events")
  stop_serve
done
ceiling_rate=$(printf '%s\n' "${ceilings[@]}" | median)
printf '%-34s %12s %12s %10s\n' "collector (median of $runs)" "serve" "ceiling" "ratio"
for clients in 8 64 256; do
  rate=$(printf '%s\n' ${posts[$clients]} | median)
  printf '%-34s %8s /s %9s /s %10s\n' "  durable POSTs, $clients clients" \
    "$rate" "$ceiling_rate" "$(ratio "$rate" "$ceiling_rate")"
done
keyless_rate=$(printf '%s\n' ${posts[64]} | median)
keyed_rate=$(printf '%s\n' "${keyed[@]}" | median)
printf '%-34s %8s /s %9s /s %10s\n' "  with a page load's key, 64" \
  "$keyed_rate" "$keyless_rate" "$(ratio "$keyed_rate" "$keyless_rate")"
# What each protection costs: the same server with 64 clients, all on, then
# with one protection off at a time, then all off; rounds interleave the
# variants so that they share the machine's mood. "per-client limits" on
# means a limit the load never reaches, so its counting runs for every post.
protections=("none 1000000" "deadlines 1000000" "admission 1000000" "none 0"
  "deadlines,admission 0")
protection_names=("all on" "deadlines off" "admission off"
  "per-client limits off" "all off")
declare -A guarded
for _ in $(seq "$runs"); do
  for i in "${!protections[@]}"; do
    read -r without per_minute <<<"${protections[$i]}"
    rm -f "$work"/guard.sqlite* "$work/guard.out"
    "$cbench" serve "$without" "$work/site" --listen 127.0.0.1:0 \
      --database "$work/guard.sqlite" --max-posts-per-minute "$per_minute" \
      >"$work/guard.out" 2>/dev/null &
    guard_pid=$!
    for _ in $(seq 100); do
      [ -f "$work/guard.out" ] && [ "$(wc -l <"$work/guard.out")" -ge 2 ] &&
        break
      sleep 0.1
    done
    guard_port=$(sed -n '1s/.*:\([0-9]*\)\/$/\1/p' "$work/guard.out")
    guarded[$i]+="$("$cbench" load "$guard_port" 4 64) "
    kill -TERM "$guard_pid"
    wait "$guard_pid"
  done
done
printf '%-34s %12s %12s\n' "protections, 64 clients, SQLite" "posts" "x all on"
all_on=$(printf '%s\n' ${guarded[0]} | median)
for i in "${!protections[@]}"; do
  rate=$(printf '%s\n' ${guarded[$i]} | median)
  printf '%-34s %8s /s %12s\n' "  ${protection_names[$i]}" "$rate" \
    "$(ratio "$rate" "$all_on")"
done

one_rate=$(printf '%s\n' "${pg_one[@]}" | median)
two_rate=$(printf '%s\n' "${pg_two[@]}" | median)
printf '%-34s %12s %12s %10s %12s\n' "PostgreSQL, 64 clients" "1 process" \
  "2 processes" "ratio" "lock waits"
events=$(printf '%s\n' "${pg_wait_events[@]}" | tr , '\n' | sort -u | paste -sd,)
printf '%-34s %8s /s %9s /s %10s %12s %s\n' "  durable POSTs" "$one_rate" \
  "$two_rate" "$(ratio "$two_rate" "$one_rate")" "$pg_waits of $((runs * 100))" \
  "${events:+($events)}"

# The survey page as respondents get it, rendered with the key of a new
# load, beside the file as written, which serve sends as it lies on disk.
rm -f "$work"/load.sqlite*
start_serve "$work/load.sqlite"
read -r rendered_ms rendered_bytes <<<"$("$cbench" get "$port" "$token" \
  "/My%20Product%20Survey.htm" 2001)"
read -r written_ms written_bytes <<<"$("$cbench" get "$port" "$token" \
  "/My%20Product%20Survey.htm?as-written" 2001)"
stop_serve
printf '%-34s %12s %12s %10s\n' "survey page GET (median of 2001)" \
  "rendered" "as written" "ratio"
printf '%-34s %9s ms %9s ms %10s\n' \
  "  $rendered_bytes and $written_bytes bytes" "$rendered_ms" "$written_ms" \
  "$(ratio "$rendered_ms" "$written_ms")"

# results_times DATABASE: prints "json_ms htm_ms", each the median of 21
# requests.
results_times() {
  start_serve "$1"
  read -r json_ms _ <<<"$("$cbench" get "$port" "$token" "$page_url.json" 21)"
  read -r htm_ms _ <<<"$("$cbench" get "$port" "$token" "$page_url.htm" 21)"
  stop_serve
  echo "$json_ms $htm_ms"
}
# filtered_times DATABASE: prints "half_ms rare_ms by_ms", the page filtered
# on an answer about half of the responses gave (box 3 b), on one about 1 %
# gave (2 = c), and cross-tabbed by question 2, each the median of 5.
filtered_times() {
  start_serve "$1"
  local target
  for target in "?where=3%29%20b%29:on" "?where=2:c%29" "?by=2"; do
    read -r ms _ <<<"$("$cbench" get "$port" "$token" "$page_url.htm$target" 5)"
    printf '%s ' "$ms"
  done
  stop_serve
  echo
}
# fill DATABASE COUNT: adds COUNT responses; PostgreSQL then gathers the
# statistics its planner needs, as autovacuum does within a minute.
fill() {
  "$cbench" fill "$1" "$page_file" "$2"
  if [ "$1" = "$pg_address" ]; then
    "$pg_bin/psql" -h "$pg" -U pollwick -d "load$pg_databases" -qc ANALYZE
  fi
}
new_pg_database
declare -A times counts filtered
for database in "$work/results.sqlite" "$pg_address"; do
  fill "$database" 10000
  times[$database,10k]=$(results_times "$database")
  fill "$database" 990000
  times[$database,1m]=$(results_times "$database")
  counts[$database]=$("$cbench" counts "$database" "$page_file" 5)
  filtered[$database]=$(filtered_times "$database")
done
printf '%-34s %12s %12s %10s\n' "results page" "10,000" "1,000,000" "ratio"
for database in "$work/results.sqlite" "$pg_address"; do
  read -r json_10k htm_10k <<<"${times[$database,10k]}"
  read -r json_1m htm_1m <<<"${times[$database,1m]}"
  store=SQLite
  [ "$database" = "$pg_address" ] && store=PostgreSQL
  printf '%-34s %9s ms %9s ms %10s\n' "  /results/PAGE.json, $store" \
    "$json_10k" "$json_1m" "$(ratio "$json_1m" "$json_10k")"
  printf '%-34s %9s ms %9s ms %10s\n' "  /results/PAGE.htm, $store" "$htm_10k" \
    "$htm_1m" "$(ratio "$htm_1m" "$htm_10k")"
done

# The counts of the 1,000,000 straight from each store (median of 5):
# unfiltered, filtered on an answer held by half and by 1 %, cross-tabbed.
printf '%-34s %12s %12s %10s %10s\n' "counts of 1,000,000" "unfiltered" \
  "half" "1 %" "cross-tab"
for database in "$work/results.sqlite" "$pg_address"; do
  read -r all half one by <<<"${counts[$database]}"
  store=SQLite
  [ "$database" = "$pg_address" ] && store=PostgreSQL
  printf '%-34s %9s ms %9s ms %7s ms %7s ms\n' "  $store" "$all" "$half" \
    "$one" "$by"
done
printf '%-34s %12s %12s %10s %10s\n' "results page of 1,000,000" \
  "unfiltered" "half" "1 %" "cross-tab"
for database in "$work/results.sqlite" "$pg_address"; do
  read -r _ htm_1m <<<"${times[$database,1m]}"
  read -r half one by <<<"${filtered[$database]}"
  store=SQLite
  [ "$database" = "$pg_address" ] && store=PostgreSQL
  printf '%-34s %9s ms %9s ms %7s ms %7s ms\n' "  /results/PAGE.htm, $store" \
    "$htm_1m" "$half" "$one" "$by"
done

# The downloads of 1,000,000 responses, each from a server started for it
# alone, so that its peak resident set is the download's: the CSV streamed,
# the Excel and SPSS files built on a build thread into a temporary file.
printf '%-34s %12s %12s %12s\n' "downloads of 1,000,000" "time" "size" \
  "peak memory"
for database in "$work/results.sqlite" "$pg_address"; do
  store=SQLite
  [ "$database" = "$pg_address" ] && store=PostgreSQL
  for kind in csv xlsx sav; do
    start_serve "$database"
    read -r ms bytes <<<"$("$cbench" get "$port" "$token" "$page_url.$kind" 1)"
    kb=$(awk '/^VmHWM/ { print $2 }' "/proc/${serve_pids[0]}/status")
    stop_serve
    printf '%-34s %10s s %9s MB %9s MB\n' "  .$kind, $store" \
      "$(awk -v ms="$ms" 'BEGIN { printf "%.1f", ms / 1000 }')" \
      "$((bytes / 1000000))" "$((kb / 1000))"
  done
done
