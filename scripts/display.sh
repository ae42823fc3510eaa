# Sourced by the scripts that show a window on a display nobody sees: a virtual
# one (Xvfb) of their own.
#
# sk_display_start: the display, exported as DISPLAY once it accepts
# connections. It runs in a session of its own: Ctrl+C on the terminal goes to
# every process of the terminal's foreground group, an X server ends on it, and
# the program it shows would lose its window before it could close through it.
# The script ends it with sk_display_stop once the program has closed.
sk_display_start() {
  local named waits=0
  named="$(mktemp)"
  setsid Xvfb -displayfd 3 -screen 0 1400x600x24 -noreset -nolisten tcp 3> "$named" > /dev/null 2>&1 &
  sk_display_xvfb=$!
  until [[ -s "$named" ]]; do
    if ((++waits > 400)) || ! kill -0 "$sk_display_xvfb" 2> /dev/null; then
      echo "Xvfb named no display" >&2
      rm -f "$named"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$named")"
  rm -f "$named"
}

# Whether the display DISPLAY names answers, within 5 s: a display of the
# user's as well as the virtual one. An X server that has begun to shut down
# is still a process, but it answers no new client.
sk_display_answers() { [[ -n "${DISPLAY:-}" ]] && timeout 5 xdpyinfo > /dev/null 2>&1 < /dev/null; }

sk_display_stop() {
  [[ -z "${sk_display_xvfb:-}" ]] || { kill "$sk_display_xvfb" 2> /dev/null || true; wait "$sk_display_xvfb" 2> /dev/null || true; }
  sk_display_xvfb=""
}
