# Starting the servers the test scripts talk to: each wait is bounded, and a
# server that ends or never listens fails the script with a message instead
# of leaving the test to time out against nothing. Sourced by /bin/sh scripts.

# Whether PID still runs: an ended child stays a zombie until it is waited
# for, and kill -0 still reaches a zombie.
_tw_alive() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# tw_wait_listening PID OUT SECONDS
#   Waits for a tidewell-phone started as PID, writing to OUT, to print its
#   "listening on 127.0.0.1:PORT" line; prints PORT. Fails when PID ends
#   first or SECONDS pass.
tw_wait_listening() {
  _pid=$1 _out=$2 _left=$(($3 * 20))
  while [ "$_left" -gt 0 ]; do
    _port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$_out" 2>/dev/null)
    if [ -n "$_port" ]; then echo "$_port"; return 0; fi
    _tw_alive "$_pid" || { echo "the server (pid $_pid) ended before it listened" >&2; return 1; }
    sleep 0.05
    _left=$((_left - 1))
  done
  echo "the server (pid $_pid) did not say where it listens within $3 s" >&2
  return 1
}

# tw_wait_port PID PORT SECONDS
#   Waits until a TCP socket listens on PORT of this machine, for a server
#   started as PID that says nothing of it. Fails when PID ends first or
#   SECONDS pass.
tw_wait_port() {
  _pid=$1 _port=$2 _left=$(($3 * 20))
  while [ "$_left" -gt 0 ]; do
    if ss -Hltn "sport = :$_port" 2>/dev/null | grep -q .; then return 0; fi
    _tw_alive "$_pid" || { echo "the server (pid $_pid) ended before it listened on port $_port" >&2; return 1; }
    sleep 0.05
    _left=$((_left - 1))
  done
  echo "nothing listened on port $_port within $3 s" >&2
  return 1
}
