#!/usr/bin/env bash
# The suite's environment: private namespaces, a temporary home, an unlocked keyring.
set -u
fail=0
check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; fail=1; fi; }

check "runs inside the test environment" '[ "${VPN_TEST_ENV:-}" = 1 ]'
check "HOME is the temporary folder" '[[ "$HOME" == "$VPN_TEST_ENV_ROOT"/* ]]'
for v in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR; do
    check "$v is in the temporary folder" '[[ "${!v}" == "$VPN_TEST_ENV_ROOT"/* ]]'
done
check "runtime folder is private" '[ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ]'
check "loopback is up" 'ip -o link show lo | grep -q "UP"'
check "no network but loopback" '[ "$(ip -o link show | grep -vc ": lo:")" = 0 ]'
# Process 1 of a private process namespace is the wrapper itself.
check "ps sees only the tests' processes" '[ "$(ps -p 1 -o args=)" != "" ] && ps -p 1 -o args= | grep -q test-env'
check "session bus is there" '[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]'
check "display is there" '[ -n "${DISPLAY:-}" ]'
check "port 10014 is free" '! (exec 3<>/dev/tcp/127.0.0.1/10014) 2>/dev/null'
check "keyring stores and returns a secret" \
    'printf "v" | timeout 10 secret-tool store --label=t service env-test account a &&
     [ "$(timeout 10 secret-tool lookup service env-test account a)" = v ] &&
     timeout 10 secret-tool clear service env-test account a'

exit $fail
