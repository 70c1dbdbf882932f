#!/usr/bin/env bash
# The package that scripts/package made, on this machine as it is (inside a
# package-world: an overlay over the machine's root, nothing of the machine
# changes), with no network: apt-get installs it; the group calvenor exists;
# the sudoers drop-ins are in place, valid and 0440; the installed files are
# root's with the modes Debian wants; a normal user added to the group as the
# package's note says runs the installed application through the client's
# whole-program walk (connect, disconnect, quit: WALK, the system-client
# test's program, against the installed package); then apt-get remove leaves
# no file of the package and keeps the group.
# Usage (inside package-world, on a display): test_package_install.sh PACKAGE WALK
set -euo pipefail

if [ "${VPN_PACKAGE_WORLD:-}" != 1 ]; then
    echo "test_package_install: run it inside tests/packaging/package-world" >&2
    exit 2
fi
deb=$1 walk=$2
here=$(cd "$(dirname "$0")" && pwd)
installed="/opt/calvenor/VPN by Calvenor.app"
status=0
fail() { echo "FAIL: $*"; status=1; }
pass() { echo "PASS: $*"; }

work=$(mktemp -d /root/package-install.XXXXXX)
cp "$deb" "$work/"
name=$(basename "$deb")

# Installed offline: apt-get may take nothing from the network.
if (cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install --yes --no-install-recommends \
    -o Acquire::Retries=0 "./$name") >"$work/install.log" 2>&1; then
    pass "apt-get install ./$name"
else
    cat "$work/install.log"
    fail "apt-get install ./$name"
    exit 1
fi
grep -q 'sudo adduser USER calvenor' "$work/install.log" ||
    fail "postinst says how to add a user"
[ "$(dpkg-query --show --showformat='${Status}' calvenor-vpn)" = "install ok installed" ] ||
    fail "dpkg does not list calvenor-vpn as installed"
getent group calvenor >/dev/null && pass "the group calvenor exists" || fail "no group calvenor"
[ "$(getent group calvenor | cut -d: -f3)" -lt 1000 ] || fail "calvenor is not a system group"

# The drop-ins: in place, 0440 root, valid, the ones the package ships.
for shipped in /usr/share/calvenor-vpn/sudoers.d/*; do
    rule=/etc/sudoers.d/$(basename "$shipped")
    [ "$(stat -c '%U:%G %a' "$rule" 2>/dev/null)" = "root:root 440" ] || fail "$rule: $(stat -c '%U:%G %a' "$rule" 2>&1)"
    cmp -s "$shipped" "$rule" || fail "$rule differs from what the package ships"
done
visudo -cq && pass "sudo's configuration is valid with the drop-ins" || fail "visudo -c"

# The installed files: root's, written by nobody else, programs 0755.
dpkg -L calvenor-vpn >"$work/files"
while IFS= read -r path; do
    [ -e "$path" ] || continue
    owner=$(stat -c '%U:%G' "$path")
    mode=$(stat -c '%a' "$path")
    [ "$owner" = root:root ] || fail "$path is owned by $owner"
    [ $((8#$mode & 8#022)) = 0 ] || fail "$path has mode $mode"
    [ $((8#$mode & 8#6000)) = 0 ] || fail "$path is set-id ($mode)"
done <"$work/files"
for program in "Contents/MacOS/VPN by Calvenor" Contents/Resources/ovpncli \
    Contents/Resources/quillonboot Contents/Resources/corvashelm Contents/Resources/calvenor-update; do
    [ "$(stat -c %a "$installed/$program")" = 755 ] || fail "$program is not 0755"
done
pass "installed files are root's, programs 0755"

# A normal user, added to the group as the note says.
uid=$("$here/package-tools" member calvtest 47210)
sudo -l -U calvtest >"$work/rules"
for program in ovpncli corvashelm calvenor-update; do
    grep -q "Contents/Resources/$program" "$work/rules" || fail "calvtest may not run $program"
done

# The whole-program walk of the client against the installed package. Its
# copy is named for this test, so its pictures land in a folder of their own.
cp "$walk" "$work/tst_package_install_walk"
code=0
VPN_CLIENT_WORLD=1 VPN_TEST_USER=calvtest VPN_TEST_USER_UID=$uid \
    VPN_INSTALLED_BUNDLE="$installed" VPN_INSTALLED_BUNDLE_COPY="$installed" \
    "$here/../support/private-resolv-conf" "$work/tst_package_install_walk" || code=$?
[ "$code" = 0 ] && pass "the user's walk through the installed application" ||
    fail "the user's walk through the installed application (exit $code)"

# Removed: no file of the package stays; the group does.
if DEBIAN_FRONTEND=noninteractive apt-get remove --yes calvenor-vpn >"$work/remove.log" 2>&1; then
    pass "apt-get remove calvenor-vpn"
else
    cat "$work/remove.log"
    fail "apt-get remove calvenor-vpn"
fi
left=()
while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A folder that another package also has (/usr/share/applications, ...) stays.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    [ "$path" = /opt ] || [ "$path" = /. ] || left+=("$path")
done <"$work/files"
for path in /etc/sudoers.d/calvenor /etc/sudoers.d/calvenor-service \
    /etc/sudoers.d/calvenor-update /opt/calvenor /var/cache/calvenor-update; do
    [ -e "$path" ] && left+=("$path")
done
if [ ${#left[@]} -eq 0 ]; then
    pass "nothing of the package is left"
else
    fail "left after removal: ${left[*]}"
fi
getent group calvenor >/dev/null && pass "the group stays" || fail "the group was removed"
visudo -cq || fail "visudo -c after removal"

rm -rf "$work"
exit "$status"
