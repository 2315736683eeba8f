# Starting the servers the test scripts talk to: each wait is bounded, and a
# server that ends or never listens fails the script with a message instead
# of leaving the test to time out against nothing. Sourced by /bin/sh scripts.

# Whether PID still runs: an ended child stays a zombie until it is waited
# for, and kill -0 still reaches a zombie.
_tw_alive() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# _tw_wait PID SECONDS CHECK...: runs CHECK every 50 ms until it succeeds;
# fails when PID ends first or SECONDS pass.
_tw_wait() {
  _pid=$1 _left=$(($2 * 20))
  shift 2
  while [ "$_left" -gt 0 ]; do
    "$@" && return 0
    _tw_alive "$_pid" || { echo "the server (pid $_pid) ended before it listened" >&2; return 1; }
    sleep 0.05
    _left=$((_left - 1))
  done
  echo "the server (pid $_pid) did not listen in time" >&2
  return 1
}

_tw_port_said() {
  _port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$1" 2>/dev/null)
  [ -n "$_port" ]
}

_tw_port_open() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# tw_wait_listening PID OUT SECONDS
#   Waits for a tidewell-phone started as PID, writing to OUT, to print its
#   "listening on 127.0.0.1:PORT" line; prints PORT.
tw_wait_listening() {
  _tw_wait "$1" "$3" _tw_port_said "$2" && echo "$_port"
}

# tw_wait_port PID PORT SECONDS
#   Waits until a TCP socket listens on PORT of this machine, for a server
#   started as PID that says nothing of where it listens.
tw_wait_port() {
  _tw_wait "$1" "$3" _tw_port_open "$2"
}
