#!/usr/bin/env bash
# Runs one test of the OpenVPN drive in namespaces of its own, inside the test
# environment:
#  - a network of its own with a default route (openvpn's --redirect-gateway
#    needs one to replace) and, with --servers, the test OpenVPN servers on
#    127.0.0.1 ports 1195 and 1196 (TCP), which the launch's fixed ports name;
#  - inside it a process namespace of its own, so that the service's process
#    checks ("ps auxw | grep openvpn") see the test and what it starts, not the
#    servers. Its first process is a shell that reaps the detached children
#    left to it; the test runs under its bare name, without its path.
# Usage: drive-env.sh [--servers] TEST [ARG...]
set -euo pipefail

if [ "${VPN_DRIVE_STAGE:-}" = "" ]; then
    export VPN_DRIVE_STAGE=net
    exec unshare --net --mount --pid --fork --mount-proc "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
support="$here/../../support"

servers=0
if [ "${1:-}" = --servers ]; then
    servers=1
    shift
fi
test_program=$1
shift

ip link set lo up
ip tuntap add dev gw0 mode tun
ip link set gw0 up
ip addr add 10.99.0.2/24 dev gw0
ip route add default via 10.99.0.1 dev gw0 onlink

work=$(mktemp -d)
server_pids=()
cleanup() {
    for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$servers" = 1 ]; then
    export VPN_DRIVE_ACCOUNTS="$work/accounts"
    export VPN_DRIVE_CA="$work/pki/ca.crt"
    : > "$VPN_DRIVE_ACCOUNTS"
    "$support/make-test-pki" "$work/pki"
    net=0
    for port in 1195 1196; do
        "$support/openvpn-test-server" --dir "$work/server-$port" --port "$port" --proto tcp \
            --accounts "$VPN_DRIVE_ACCOUNTS" --pki "$work/pki" --net "10.8.$net.0" \
            -- --comp-lzo >"$work/server-$port.log" 2>&1 &
        server_pids+=($!)
        net=$((net + 1))
    done
    # Bounded on the clock: a loaded machine can take many seconds here.
    deadline=$((SECONDS + 60))
    for port in 1195 1196; do
        while [ "$SECONDS" -lt "$deadline" ]; do
            grep -q "Initialization Sequence Completed" "$work/server-$port.log" && break
            sleep 0.1
        done
        grep -q "Initialization Sequence Completed" "$work/server-$port.log" || {
            echo "drive-env: the test server on port $port did not come up" >&2
            cat "$work/server-$port.log" >&2
            exit 1
        }
    done
fi

status=0
VPN_DRIVE_TEST="$test_program" unshare --pid --mount --fork --mount-proc \
    bash -c '(exec -a "$0" "$VPN_DRIVE_TEST" "$@"); exit $?' \
    "$(basename "$test_program")" "$@" || status=$?
if [ "$status" != 0 ] && [ "$servers" = 1 ]; then
    tail -n 30 "$work"/server-*.log >&2 || true
fi
exit "$status"
