#!/usr/bin/env bash
# Installs what is needed, builds a release and starts Skylume in a program
# folder under the build folder, beside the stand-ins for the simulator and for
# RealTraffic playing recorded traffic. Ctrl+C (or closing the window) closes
# Skylume as its close button does; the stand-ins are stopped after it. Every
# 30 s a line tells what the simulator holds; at the end come the table of what
# the run showed, its map and a line saying what ended the program.
# With --windows the program is skylume.exe of the Windows build under Wine
# (installed with the rest), in a program folder of its own beside the same
# stand-ins. One demo runs at a time in a build tree: a second run says so and
# stops.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

usage() {
  cat << 'EOF'
usage: bash scripts/run.sh [--world lfbo|essa] [--every-frame] [--picture FILE.png] [--windows]
  --world lfbo    Toulouse-Blagnac, its traffic mostly airborne, parked aircraft at its stands (the default)
  --world essa    Stockholm-Arlanda, its traffic mostly on the ground
  --every-frame   the simulator's trace keeps every position set (90 MB an hour) instead of
                  one a second per aircraft
  --picture FILE  a picture of the window once it shows its counts (on a virtual display
                  when there is no DISPLAY); then the program is closed as by its close button
  --windows       skylume.exe (scripts/build-windows.sh builds build/windows/ when it is not
                  there) under Wine (installed when missing), in build/release/demo-windows/
                  (demo-windows-essa/)
EOF
}
world=lfbo
trace_rate=(--trace-rate 1)
picture=""
windows=""
while (($#)); do
  case "$1" in
    --world)
      [[ $# -ge 2 && "$2" =~ ^(lfbo|essa)$ ]] || { usage >&2; exit 2; }
      world="$2"
      shift 2
      ;;
    --every-frame) trace_rate=(); shift ;;
    --windows) windows="$root/build/windows"; shift ;;
    --picture)
      [[ $# -ge 2 && -n "$2" ]] || { usage >&2; exit 2; }
      picture="$(realpath -m "$2")"
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# The demo: a program folder under the build folder holding a simulator installation
# (Steam layout) with the FSLTL AI package and the world's add-on airport, RealTraffic's
# folder and the data the download server serves; the program finds "its" simulator and
# RealTraffic there, not in the user's home.
# Each world has a folder of its own: the program scans the add-on airports once and then
# keeps what it found in its settings.
program="$build/demo${windows:+-windows}"
[[ "$world" == lfbo ]] || program="$program-$world"

# One demo at a time in this build tree, found before anything is touched: a
# second run would lay the running one's folder out afresh under it, and the
# tree's demos share the stand-ins' fixed ports, the one Skylume that may run
# at a time and, under Wine, the demo's prefix and its server. The lock is held
# through a descriptor that the stand-ins and the program inherit: it goes with
# the last of them, however the run ends. The display and Wine's server, which
# work in no program folder, are started without it.
mkdir -p "$build"
lock="$build/demo.lock"
exec 9>> "$lock"
if ! flock -n 9; then
  holder="$(head -n 1 "$lock" 2> /dev/null || true)"
  echo "A demo already runs in ${holder:-$build}: this run stops and leaves it alone." >&2
  exit 1
fi
echo "$program (run.sh, process $$)" > "$lock"

source "$root/scripts/display.sh"
if [[ -n "$windows" ]]; then
  # Under Wine the user's folders come from the prefix's registry, not from the
  # environment: the demo has a prefix of its own (made on its first run), whose
  # folders are the program folder's, and a wineserver of its own, ended with it;
  # the tree's prefix, and a Windows test running in it, are left alone.
  export WINEPREFIX="$build/wine-demo"
  source "$root/scripts/wine.sh"
  sk_wine_install || exit 1
fi
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DSKLM_TESTS=OFF

bash "$root/scripts/demo.sh" "$build" "$program" "$world"
export APPDATA="$program/appdata" LOCALAPPDATA="$program/localappdata"
if [[ -n "$windows" ]]; then
  if [[ -f "$windows/build.ninja" ]]; then
    cmake --build "$windows" --target skylume simconnect-standin closewindow
  else
    bash "$root/scripts/build-windows.sh" "$windows"
  fi
fi

pids=()
stop_standins() {
  # Only these: the display, a child too, outlives them.
  ((${#pids[@]} == 0)) || {
    kill "${pids[@]}" 2> /dev/null || true
    wait "${pids[@]}" 2> /dev/null || true
  }
  pids=()
}
# Once the program has closed (or the script failed): the stand-ins, Wine's
# server, and last the display the program's window was on. No signal ends the
# script in the middle of it: the display runs in a session of its own, and
# would outlive a script that died here.
end_run() {
  trap '' INT TERM HUP QUIT
  stop_standins
  [[ -z "$windows" ]] || sk_wine_stop
  sk_display_stop
}
trap end_run EXIT

# The simulator installation names its packages' folder as Windows does.
close_skylume() { kill -TERM "$(cat "$program/skylume.pid")" 2> /dev/null || true; }
if [[ -n "$windows" ]]; then
  close_skylume() { wine "$windows/tools/closewindow/closewindow.exe" Skylume 5 < /dev/null || true; }
  printf 'InstalledPackagesPath "%s"\r\n' "$(sk_wine_path "$APPDATA/Microsoft Flight Simulator/Packages")" \
    > "$APPDATA/Microsoft Flight Simulator/UserCfg.opt"
fi

# A virtual display for the picture; and under Wine, where a session begun
# without a display gives the program's window no driver at all and its start
# fails, for a window nobody sees.
if [[ -z "${DISPLAY:-}" && (-n "$picture" || -n "$windows") ]]; then
  sk_display_start 9>&-
  [[ -n "$picture" ]] || unseen_display=1
fi
if [[ -n "$windows" ]]; then
  # Wine's desktop keeps the display of the session's first program: a session of its own.
  sk_wine_stop 9>&-
  sk_wine_start 9>&-
  sk_wine_folders "$APPDATA" "$LOCALAPPDATA"
fi

# A stand-in download server with version files at the running version, a small
# companion archive and the data archives the program fetches at every start.
version="$(sed -n 's/^project(Skylume VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
served="$program/served"
rm -rf "$served" "$program/dlserver.log"
"$build/tools/dlserver/dlserver" --demo "$version" --zip dbase.zip="$program/data/temp2.xml" \
  --zip AIG-regcodes.zip="$program/data/AIG-regcodes.xml" "$served" > "$program/dlserver.log" 2>&1 < /dev/null &
pids+=($!)
for _ in $(seq 300); do
  grep -q ' at http://' "$program/dlserver.log" 2> /dev/null && break
  sleep 0.1
done
export SKLM_DOWNLOAD_SERVER="$(sed -n 's/.* at \(http:[^ ]*\)$/\1/p' "$program/dlserver.log")"
[[ -n "$SKLM_DOWNLOAD_SERVER" ]] || { cat "$program/dlserver.log" >&2; exit 1; }
echo "Downloads come from the stand-in server at $SKLM_DOWNLOAD_SERVER (folder $served)." >&2

# The stand-in simulator reads commands ("help" lists them) from a named pipe
# that this script holds open: echo "flight off" > "$program/simstandin.in".
fifo="$program/simstandin.in"
rm -f "$fifo"
mkfifo "$fifo"
exec 3<>"$fifo"
# The user aircraft stands at the world's airport; the real traffic around it plays over
# and over. The trace keeps one position a second of each aircraft unless --every-frame.
trace="$program/simstandin-trace.jsonl"
replay="$(ls "$root/demo/${world}"_*.replay)"
scenario="$root/demo/${world}_sim.json"
"$build/tools/simstandin/simstandin" --scenario "$scenario" --trace "$trace" "${trace_rate[@]}" \
  <"$fifo" >"$program/simstandin.log" 2>&1 &
sim=$!
pids+=($sim)
played_from=$EPOCHREALTIME
"$build/tools/rtplayer/rtplayer" --loop --now --qnh 1013 "$replay" > "$program/rtplayer.log" 2>&1 &
pids+=($!)

# One line every 30 s from the trace and Log.txt. A trap, so that its sleep ends with it.
report="$build/tools/runreport/runreport"
rm -f "$program/status.mark"
(
  trap 'kill $nap 2> /dev/null; exit 0' TERM
  while :; do
    sleep 30 &
    nap=$!
    wait $nap
    line="$("$report" status "$trace" "$program/Log.txt" --mark "$program/status.mark")" &&
      echo "$(date +%T) $line" >&2
  done
) &
pids+=($!)

if [[ -n "$picture" ]]; then
  # The picture once the window can show counts: a live aircraft is in the simulator and
  # the window has had two seconds to paint it (an all-black picture is taken again).
  (
    trap 'kill $nap 2> /dev/null; exit 0' TERM
    for _ in $(seq 120); do
      grep -q '"event":"create".*"tail":"[^"]*[^*"]"' "$trace" 2> /dev/null && break
      sleep 1 & nap=$!; wait $nap
    done
    sleep 2 & nap=$!; wait $nap
    xy="$(sed -n 's/.*MAIN_WINDOW_\([XY]\)" value="\(-\?[0-9]*\)".*/\2/p' "$APPDATA/Skylume/parameters.xml" 2> /dev/null |
      tr '\n' ' ')"
    read -r x y <<< "${xy:-400 20}"
    for _ in $(seq 50); do
      import -window root -crop "880x516+${x:-400}+${y:-20}" +repage "$picture" 2> /dev/null &&
        [[ "$(convert "$picture" -format '%[fx:mean>0]' info:)" == 1 ]] && break
      sleep 0.2 & nap=$!; wait $nap
    done
    echo "The window: $picture. Closing Skylume as its close button does." >&2
    close_skylume
  ) &
  pids+=($!)
fi

# The program starts its Log.txt anew; one ended before it did leaves the last
# run's, of which nothing may be quoted as this run's.
log="$program/Log.txt"
log_before="$(stat -c '%i %s %y' "$log" 2> /dev/null || true)"
# The display went away only if it was there to begin with.
display_seen=""
if sk_display_answers; then display_seen=1; fi
echo "Skylume runs in $program beside simstandin and rtplayer playing $(basename "$replay")." >&2
echo "Its log: $program/Log.txt (follow it with: tail -f '$program/Log.txt')." >&2
echo "Simulator commands: echo 'help' > $fifo (answers in $program/simstandin.log)." >&2
if [[ -n "$picture" ]]; then
  echo "The window is on display $DISPLAY; its picture is taken once it shows aircraft." >&2
elif [[ -n "${unseen_display:-}" ]]; then
  echo "No DISPLAY: Skylume's window is on the virtual display $DISPLAY, which nobody sees. Stop it with Ctrl+C." >&2
  echo "A picture of the window: bash scripts/run.sh --windows --picture FILE.png" >&2
elif [[ -z "${DISPLAY:-}" ]]; then
  echo "No DISPLAY: Skylume runs without a window. Stop it with Ctrl+C." >&2
  echo "A picture of the window without a desktop: bash scripts/run.sh --picture FILE.png" >&2
else
  echo "Stop it with Ctrl+C or the window's close button." >&2
fi
cd "$program"
status=0
rm -f "$program/skylume.pid"
# Ctrl+C goes to every process of the terminal's foreground group. The Linux
# program, one of them, closes on it as by its close button; skylume.exe runs in
# a session of its own and is closed through its window. Either way the script
# waits for the program's own exit; the stand-ins and the display, kept out of
# Ctrl+C's way, go after it.
interrupted=""
on_interrupt() {
  interrupted=1
  [[ -z "$windows" ]] || close_skylume
}
trap on_interrupt INT
if [[ -n "$windows" ]]; then
  SKLM_SIMCONNECT_DLL="$(sk_wine_path "$windows/simconnect-standin.dll")" \
    setsid wine "$windows/skylume.exe" < /dev/null &
  skylume=$!
  # A Ctrl+C ends the wait, not the program: the status such a wait gives is
  # the signal's, also when the program has gone by the time it is asked.
  while kill -0 "$skylume" 2> /dev/null; do wait "$skylume" || true; done
  wait "$skylume" || status=$?
else
  # Started through sh so that the picture taker knows its process id.
  sh -c 'echo $$ > "$1" && exec "$2"' sh "$program/skylume.pid" "$build/skylume" || status=$?
fi
# The program has ended. A Ctrl+C from now on (a second one, while the window
# closed) ends nothing: neither the script's report nor its end, which would
# leave the display running, nor the commands that make them.
trap '' INT
# Wine's window driver ends skylume.exe when its display goes, before the X
# server has quite gone: the display is asked, not its process.
display_lost=""
[[ -z "$display_seen" ]] || sk_display_answers || display_lost=1
[[ "$(stat -c '%i %s %y' "$log" 2> /dev/null || true)" != "$log_before" ]] || log=/dev/null
played=$(awk -v a="$played_from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
# The simulator ends on "exit", its trace complete.
echo exit >&3
wait "$sim" 2>/dev/null || true
stop_standins

line="$("$report" status "$trace" "$log" --mark "$program/status.mark")" && echo "$(date +%T) $line" >&2
echo "What this run showed (runreport table):" >&2
"$report" table "$trace" "$log" >&2 || true
map="$program/simstandin-trace.svg"
if "$build/tools/tracemap/tracemap" "$trace" --feed "$replay" --played "$played" \
  --stands "$root/demo/${world}_airport.json" --scenario "$scenario" -o "$map"; then
  echo "The map of this run (the simulator's trace over the reports sent): $map" >&2
  if rsvg-convert -o "${map%.svg}.png" "$map"; then
    echo "                                                          and as a picture: ${map%.svg}.png" >&2
  fi
fi
# What ended the program, and the line of this run's Log.txt that says why.
"$report" closing "$log" "$status" ${interrupted:+--ctrl-c} ${display_lost:+--display-lost} >&2 || true
exit "$status"
