#!/usr/bin/env bash
# A checkout under /tmp: the test environment's private /tmp must not hide
# it, and ctest must find its build folder there. Runs the real
# scripts/test-env of this checkout, copied into a folder under /tmp, on a
# build folder whose one test looks at a file of the checkout.
set -euo pipefail
[ "${VPN_TEST_ENV:-}" = 1 ] || { echo "run inside scripts/test-env" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
checkout=$(mktemp -d /tmp/checkout.XXXXXX)
trap 'rm -rf "$checkout"' EXIT
mkdir -p "$checkout/scripts" "$checkout/build"
cp "$source_dir/scripts/test-env" "$checkout/scripts/"
echo "from the checkout" >"$checkout/marker"
cat >"$checkout/build/CTestTestfile.cmake" <<CTEST
add_test(checkout_is_visible "/bin/sh" "-c" "grep -q 'from the checkout' '$checkout/marker' && [ \"\\\$VPN_TEST_ENV\" = 1 ] && [ \"\\\$HOME\" != '$HOME' ]")
CTEST
cd "$checkout"
output=$(env -u VPN_TEST_ENV_STAGE -u VPN_TEST_ENV bash scripts/test-env \
    timeout 120 ctest --test-dir build --no-tests=error 2>&1) || {
    echo "$output"
    echo "FAIL - the checkout under /tmp is not usable inside the test environment"
    exit 1
}
echo "$output" | grep -q "100% tests passed" || { echo "$output"; exit 1; }
echo "ok   - a checkout under /tmp builds and tests inside the test environment"
