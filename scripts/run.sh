#!/usr/bin/env bash
# Installs what is needed, builds a release and starts Skylume in a program
# folder under the build folder, beside the stand-ins for the simulator and for
# RealTraffic playing recorded traffic. Ctrl+C (or closing the window), closing
# the terminal and a kill of this script, even kill -9, close Skylume as its
# close button does; the stand-ins are stopped after it. Every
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
# What was wrong, in one line, then how it is used.
refuse() {
  echo "$1" >&2
  usage >&2
  exit 2
}
while (($#)); do
  case "$1" in
    --world)
      (($# >= 2)) || refuse "--world takes lfbo or essa"
      [[ "$2" =~ ^(lfbo|essa)$ ]] || refuse "--world takes lfbo or essa, not \"$2\""
      world="$2"
      shift 2
      ;;
    --every-frame) trace_rate=(); shift ;;
    --windows) windows="$root/build/windows"; shift ;;
    --picture)
      [[ $# -ge 2 && -n "$2" ]] || refuse "--picture takes the name of a PNG file to write"
      # A name that begins with "-" is an option given in its place.
      [[ "$2" != -* ]] || refuse "--picture takes the name of a PNG file to write, not \"$2\""
      picture="$(realpath -m -- "$2")"
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    *) refuse "unknown option \"$1\"" ;;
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
# A process that runs: one that has ended and waits to be reaped has not.
running() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
  stat="${stat##*) }"
  [[ "${stat%% *}" != Z ]]
}
# The processes other than this script that hold the lock: "PID NAME" lines.
# Run without the lock's descriptor, which its own processes would hold too
# (the shell running it keeps a copy of it aside meanwhile).
lock_holders() {
  local link pid name seen=" $$ $BASHPID "
  while IFS= read -r link; do
    pid="${link#/proc/}"
    pid="${pid%%/*}"
    [[ "$seen" != *" $pid "* ]] || continue
    seen+="$pid "
    name="?"
    { read -r name < "/proc/$pid/comm"; } 2> /dev/null || true
    echo "$pid $name"
  done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$(printf '%s' "$lock" | sed 's/[][?*\\]/\\&/g')" 2> /dev/null)
}
exec 9>> "$lock"
if ! flock -n 9; then
  # "FOLDER (run.sh, process N)", and "guard G" once its guard runs.
  holder="$(head -n 1 "$lock" 2> /dev/null || true)"
  script="$(sed -n 's/.*(run.sh, process \([0-9]*\))$/\1/p' <<< "$holder")"
  if [[ -n "$script" ]] && running "$script" && grep -qa 'run\.sh' "/proc/$script/cmdline" 2> /dev/null; then
    echo "A demo already runs in $holder: this run stops and leaves it alone." >&2
    exit 1
  fi
  # Its script has gone: what still holds the demo is named, and how it ends.
  mapfile -t held < <(lock_holders 9>&-)
  if ((${#held[@]})) || ! flock -n 9; then
    what="run.sh${script:+ (process $script)} of the demo in ${holder% (run.sh, process *}"
    [[ -n "$holder" ]] || what="The demo in $build"
    list="$(printf '%s, ' "${held[@]}")"
    guard="$(sed -n 's/^guard \([0-9]*\)$/\1/p' "$lock" 2> /dev/null || true)"
    if [[ -n "$guard" ]] && running "$guard"; then
      echo "$what has ended; its processes are being ended after it and hold the demo still: ${list%, }." \
        "This run stops: run it again once they have gone." >&2
    else
      echo "$what has ended, but processes of it hold the demo still: ${list%, }." \
        "This run stops and leaves them alone; end them with: kill ${held[*]%% *}" >&2
    fi
    exit 1
  fi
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

# Everything the demo starts runs in a session of its own, out of the way of
# the terminal's signals: Ctrl+C, its closing (a hang-up) and a kill of this
# script close the program as its close button does, which removes what it
# created and saves what it learned, and only then end the stand-ins, Wine's
# server and the display the program's window was on.
#
# The ends of processes are polled, not waited for: a process that ended just
# as a trapped signal came while the shell waited for it stayed "Running" in the
# shell's jobs, and a later wait for it never returned.
pids=()
skylume=""
# Only these: the display, a child too, outlives them. One that outlives 10 s is killed.
stop_standins() {
  local pid tries=0
  ((${#pids[@]})) || return 0
  kill "${pids[@]}" 2> /dev/null || true
  for pid in "${pids[@]}"; do
    while running "$pid"; do
      ((++tries < 100)) || kill -KILL "$pid" 2> /dev/null || true
      sleep 0.1 || true
    done
  done
  pids=()
}

# Asks the program to close as its close button does; fails while it cannot
# take the asking yet. The picture taker knows the program by its file.
if [[ -n "$windows" ]]; then
  # Once its window is there, which closewindow waits 5 s for.
  close_skylume() { wine "$windows/tools/closewindow/closewindow.exe" Skylume 5 < /dev/null > /dev/null 2>&1; }
else
  # Once it catches SIGTERM (its window made): before, the signal would end it.
  close_skylume() {
    local pid mask
    pid="$(cat "$program/skylume.pid" 2> /dev/null)" || return 1
    [[ "/proc/$pid/exe" -ef "$build/skylume" ]] || return 1
    mask="$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2> /dev/null)"
    ((16#${mask:-0} & 1 << (15 - 1))) && kill -TERM "$pid" 2> /dev/null
  }
fi
# Waits for the program's end, having asked it to close once it can take that;
# one that does not close within a minute is killed.
end_program() {
  local tries=0 asked=""
  [[ -n "$skylume" ]] || return 0
  while running "$skylume"; do
    [[ -n "$asked" ]] || ! close_skylume || asked=1
    ((++tries < 600)) || kill -KILL "$skylume" 2> /dev/null || true
    sleep 0.1 || true
  done
}
# Once the program has closed, or in its place when the script ends before it
# (a failure, or a kill that ended the script itself): the stand-ins, Wine's
# server, and last the display. No signal ends it half-way: the display runs
# in a session of its own, and would outlive it.
end_run() {
  trap '' INT TERM HUP QUIT
  end_program
  stop_standins
  [[ -z "$windows" ]] || sk_wine_stop
  sk_display_stop
  { echo ended >&"${GUARD[1]}"; } 2> /dev/null || true
}
trap end_run EXIT

# A close asked (Ctrl+C, the terminal's closing, SIGTERM) is acted on once the
# program can take it, also when it came before the program started. Once the
# terminal has gone, what is left to say goes nowhere and fails nothing.
close_asked=""
interrupted=""
ask_close() {
  close_asked=1
  case "$1" in
    INT) interrupted=1 ;;
    HUP) exec > /dev/null 2>&1 ;;
  esac
}
for signal in INT HUP TERM; do trap "ask_close $signal" "$signal"; done

# A kill of this script (kill -9, the OOM killer) runs no trap: its guard, which
# no signal of the terminal reaches, learns of it when its pipe from the script
# closes, and ends the run in the script's place with what it was told of it.
# It holds the lock meanwhile.
guard() {
  set +eu
  trap '' INT TERM HUP QUIT
  exec > /dev/null
  local line
  while IFS= read -r line; do
    [[ "$line" != ended ]] || return 0
    eval "${line/#declare /declare -g }"
  done
  echo "run.sh (process $$) was ended: its demo ends after it, Skylume closing as by its close button." >&2
  end_run
  echo "run.sh (process $$) was ended: its demo has ended." >&2
}
coproc GUARD { guard; }
echo "guard $GUARD_PID" >> "$lock"
tell_guard() { declare -p pids skylume sk_display_xvfb DISPLAY >&"${GUARD[1]}" 2> /dev/null || true; }
started() {
  pids+=("$@")
  tell_guard
}

# The simulator installation names its packages' folder as Windows does.
if [[ -n "$windows" ]]; then
  printf 'InstalledPackagesPath "%s"\r\n' "$(sk_wine_path "$APPDATA/Microsoft Flight Simulator/Packages")" \
    > "$APPDATA/Microsoft Flight Simulator/UserCfg.opt"
fi

# A virtual display for the picture; and under Wine, where a session begun
# without a display gives the program's window no driver at all and its start
# fails, for a window nobody sees.
if [[ -z "${DISPLAY:-}" && (-n "$picture" || -n "$windows") ]]; then
  sk_display_start 9>&-
  tell_guard
  [[ -n "$picture" ]] || unseen_display=1
fi
if [[ -n "$windows" ]]; then
  # Wine's desktop keeps the display of its server's first program: a server of
  # its own, started with its services in a session of their own.
  setsid -w bash -c 'set -e; source "$1"; sk_wine_stop; sk_wine_start; sk_wine_folders "$2" "$3"' \
    wine "$root/scripts/wine.sh" "$APPDATA" "$LOCALAPPDATA" 9>&-
fi

# A stand-in download server with version files at the running version, a small
# companion archive and the data archives the program fetches at every start.
version="$(sed -n 's/^project(Skylume VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
served="$program/served"
rm -rf "$served" "$program/dlserver.log"
setsid "$build/tools/dlserver/dlserver" --demo "$version" --zip dbase.zip="$program/data/temp2.xml" \
  --zip AIG-regcodes.zip="$program/data/AIG-regcodes.xml" "$served" > "$program/dlserver.log" 2>&1 < /dev/null &
started $!
# A Ctrl+C or hang-up ends the script's short commands, such as this sleep,
# with it: their failure ends nothing.
for _ in $(seq 300); do
  grep -q ' at http://' "$program/dlserver.log" 2> /dev/null && break
  sleep 0.1 || true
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
setsid "$build/tools/simstandin/simstandin" --scenario "$scenario" --trace "$trace" "${trace_rate[@]}" \
  <"$fifo" >"$program/simstandin.log" 2>&1 &
sim=$!
started $sim
played_from=$EPOCHREALTIME
setsid "$build/tools/rtplayer/rtplayer" --loop --now --qnh 1013 "$replay" > "$program/rtplayer.log" 2>&1 < /dev/null &
started $!

# One line every 30 s from the trace and Log.txt. A trap, so that its sleep ends
# with it. Like the picture taker, it is the script's to end, also once the
# terminal has gone.
report="$build/tools/runreport/runreport"
rm -f "$program/status.mark"
(
  trap '' HUP
  trap 'kill $nap 2> /dev/null; exit 0' TERM
  while :; do
    sleep 30 &
    nap=$!
    wait $nap
    line="$("$report" status "$trace" "$program/Log.txt" --mark "$program/status.mark")" &&
      echo "$(date +%T) $line" >&2
  done
) &
started $!

if [[ -n "$picture" ]]; then
  # The picture once the window can show counts: a live aircraft is in the simulator and
  # the window has had two seconds to paint it (an all-black picture is taken again).
  (
    trap '' HUP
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
  started $!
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
if [[ -n "$windows" ]]; then
  SKLM_SIMCONNECT_DLL="$(sk_wine_path "$windows/simconnect-standin.dll")" \
    setsid wine "$windows/skylume.exe" < /dev/null &
else
  setsid "$build/skylume" < /dev/null &
fi
skylume=$!
echo "$skylume" > "$program/skylume.pid"
tell_guard
# A close asked is passed on once the program can take it; a second one
# changes nothing. Its status is asked for once it has ended. The program is
# looked at every 0.2 s for as long as it runs: a timed read of a pipe that
# nothing writes to costs no process, and a trapped signal ends it at once.
rm -f "$program/idle"
mkfifo "$program/idle"
exec {idle}<> "$program/idle"
rm -f "$program/idle"
close_sent=""
while running "$skylume"; do
  [[ -z "$close_asked" || -n "$close_sent" ]] || ! close_skylume || close_sent=1
  read -r -t 0.2 -u "$idle" _ || true
done
exec {idle}>&-
wait "$skylume" || status=$?
# The program has ended. A Ctrl+C or a SIGTERM from now on (a second one, while
# the window closed) ends nothing: neither the script's report nor its end,
# which would leave the display running, nor the commands that make them.
trap '' INT TERM
trap 'exec > /dev/null 2>&1' HUP
# Wine's window driver ends skylume.exe when its display goes, before the X
# server has quite gone: the display is asked, not its process.
display_lost=""
[[ -z "$display_seen" ]] || sk_display_answers || display_lost=1
[[ "$(stat -c '%i %s %y' "$log" 2> /dev/null || true)" != "$log_before" ]] || log=/dev/null
played=$(awk -v a="$played_from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
# The simulator ends on "exit", its trace complete.
echo exit >&3
for _ in $(seq 100); do running "$sim" || break; sleep 0.1 || true; done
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
