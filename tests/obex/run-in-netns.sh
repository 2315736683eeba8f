#!/bin/sh
# Runs a command in a private network namespace whose only interface is
# loopback, for servers that insist on listening on every interface.
# Needs root (or unprivileged user namespaces); without them the command is
# not run and the test is reported as skipped.
set -u
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && TW_NETNS=1 exec "$@"' sh "$@"
fi
if unshare -r -n true 2>/dev/null; then
  exec unshare -r -n sh -c 'ip link set lo up && TW_NETNS=1 exec "$@"' sh "$@"
fi
echo "run-in-netns: no private network namespace here; not running obexftpd" >&2
exit 77
