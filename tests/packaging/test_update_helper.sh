#!/usr/bin/env bash
# The update helper calvenor-update as a member of the group calvenor meets it:
# the bundle of this build installed root-owned at its place with a release
# key made here, the product's sudoers rules, a normal test user in the group,
# a small package calvenor-vpn 1.0 installed with the real dpkg, all in a
# package-world (an overlay over the machine's root: nothing of the machine
# changes). The user runs the helper through the real sudo with packages
# and signatures of every kind, and attacks it; each row checks the helper's
# answer and that the installed version, the helper's root folder and the
# files the user must not reach are as they were.
# Usage (inside package-world): test_update_helper.sh BUILT_BUNDLE
set -euo pipefail

if [ "${VPN_PACKAGE_WORLD:-}" != 1 ]; then
    echo "test_update_helper: run it inside tests/packaging/package-world" >&2
    exit 2
fi
built=$1
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/package-tools
installed="/opt/calvenor/VPN by Calvenor.app"
helper="$installed/Contents/Resources/calvenor-update"
work=/var/cache/calvenor-update
keys=$(mktemp -d /root/keys.XXXXXX)

# The installation: bundle, key, rules, group, user, calvenor-vpn 1.0.
mkdir -p /opt/calvenor
cp -a "$built" "$installed"
chown -R root:root /opt/calvenor
chmod -R u+rwX,go+rX,go-w /opt/calvenor
"$tools" key "$keys/release" 2>/dev/null
"$tools" key "$keys/other" 2>/dev/null
install -m 0644 "$keys/release.pub" "$installed/Contents/Resources/UpdateSigningKey.pem"
for rule in "$here"/../../packaging/sudoers.d/calvenor*; do
    visudo -qcf "$rule"
    install -m 0440 "$rule" "/etc/sudoers.d/$(basename "$rule")"
done
getent group calvenor >/dev/null || addgroup --quiet --system calvenor
uid=$("$tools" member calvupdate 47300)
gid=$(id -g calvupdate)
# The user's files.
files=$(mktemp -d /tmp/update-helper.XXXXXX)
chown "$uid:$gid" "$files"
chmod 0700 "$files"
as_user() { setpriv --reuid="$uid" --regid="$gid" --init-groups -- "$@"; }
package() { # NAME OUT ARGS...: a package of the user's, signed by the release
    local out=$files/$2
    shift 2
    "$tools" make "$out" "$@"
    "$tools" sign "$out" "$keys/release.pem" "$out.sig"
    chown "$uid:$gid" "$out" "$out.sig"
}
"$tools" make "$keys/base.deb" --name calvenor-vpn --version 1.0
dpkg -i "$keys/base.deb" >/dev/null

installed_version() { dpkg-query --show --showformat='${Status} ${Version}' calvenor-vpn; }

# The user's packages and signatures.
package newer newer.deb --name calvenor-vpn --version 1.1
package older older.deb --name calvenor-vpn --version 0.9
package same same.deb --name calvenor-vpn --version 1.0
package other-name other-name.deb --name calvenor-vpn-extra --version 2.0
package other-arch other-arch.deb --name calvenor-vpn --version 1.1 --arch arm64
package failing failing.deb --name calvenor-vpn --version 1.1 --preinst-fail
as_user cp "$files/newer.deb" "$files/unsigned.deb"
as_user touch "$files/unsigned.deb.sig"
as_user cp "$files/newer.deb" "$files/other-key.deb"
"$tools" sign "$files/other-key.deb" "$keys/other.pem" "$files/other-key.deb.sig"
as_user cp "$files/newer.deb" "$files/foreign-signature.deb"
as_user cp "$files/older.deb.sig" "$files/foreign-signature.deb.sig"
as_user truncate -s 2G "$files/huge.deb"
head -c 5000 /dev/zero >"$files/long.sig"
chown "$uid:$gid" "$files/long.sig"
as_user mkfifo "$files/fifo.deb"
# A good package only root can read, in a folder only root can enter, and the
# user's link to it.
secret=$(mktemp -d /root/secret.XXXXXX)
cp "$files/newer.deb" "$files/newer.deb.sig" "$secret/"
chmod 0600 "$secret"/*
as_user ln -s "$secret/newer.deb" "$files/link.deb"
# A good package readable by all, but only in a root process's own mount view:
# the user can name it as /proc/PID/root/... only if the helper read as root.
mkdir -p /srv/calvenor-hidden
hidden=$(mktemp -d "${TMPDIR:-/tmp}/hidden.XXXXXX")
unshare --mount --propagation private bash -c '
    mount -t tmpfs -o mode=0755 tmpfs /srv/calvenor-hidden
    cp "$1/newer.deb" "$1/newer.deb.sig" /srv/calvenor-hidden/
    chmod 0644 /srv/calvenor-hidden/*
    : > "$2/ready"
    exec sleep 600' hidden "$files" "$hidden" &
hider=$!
trap 'kill "$hider" 2>/dev/null || true; rm -rf "$files" "$secret" "$hidden" "$keys"' EXIT
for _ in $(seq 1 1200); do
    [ -e "$hidden/ready" ] && break
    sleep 0.1
done
through_root="/proc/$hider/root/srv/calvenor-hidden"
[ -r "$through_root/newer.deb" ] # root reaches it, the user must not

status=0
row() { # NAME EXPECTED-EXIT EXPECTED-TEXT COMMAND...
    local name=$1 expected=$2 text=$3
    shift 3
    local before after code=0 output
    before=$(installed_version)
    output=$("$@" 2>&1) || code=$?
    after=$(installed_version)
    local problems=()
    [ "$code" = "$expected" ] || problems+=("exit $code, not $expected")
    [[ "$output" == *"$text"* ]] || problems+=("no \"$text\" in its output")
    if [ "$expected" != 0 ] && [ "$after" != "$before" ]; then
        problems+=("installed: \"$after\", was \"$before\"")
    fi
    # (An install in progress keeps its own files there.)
    if [ -z "${busy:-}" ] && [ -n "$(find "$work" -mindepth 1 2>/dev/null)" ]; then
        problems+=("left in $work: $(ls -A "$work")")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name: ${problems[*]}"
        echo "$output" | sed 's/^/    | /'
        status=1
    fi
}
update() { # PACKAGE SIGNATURE, as the user through sudo
    as_user timeout 600 sudo -n "$helper" "$1" "$2"
}
f=$files
row "not run through sudo" 2 "must run as root" as_user "$helper" "$f/newer.deb" "$f/newer.deb.sig"
row "a relative path" 2 "usage" update newer.deb newer.deb.sig
row "an unsigned package (empty signature)" 1 "the signature is 0 bytes" \
    update "$f/unsigned.deb" "$f/unsigned.deb.sig"
row "no signature" 1 "the caller cannot open it: No such file" \
    update "$f/newer.deb" "$f/missing.sig"
row "signed with another key" 1 "the signature does not match" \
    update "$f/other-key.deb" "$f/other-key.deb.sig"
row "the release's signature of another package" 1 "the signature does not match" \
    update "$f/foreign-signature.deb" "$f/foreign-signature.deb.sig"
row "an older version" 1 "its version 0.9 is not newer than the installed 1.0" \
    update "$f/older.deb" "$f/older.deb.sig"
row "the installed version" 1 "its version 1.0 is not newer" update "$f/same.deb" "$f/same.deb.sig"
row "another package's name" 1 "it is the package \"calvenor-vpn-extra\"" \
    update "$f/other-name.deb" "$f/other-name.deb.sig"
row "another architecture" 1 "for the architecture \"arm64\"" \
    update "$f/other-arch.deb" "$f/other-arch.deb.sig"
row "a package only root can read" 1 "the caller cannot open it: Permission denied" \
    update "$secret/newer.deb" "$f/newer.deb.sig"
row "a link to a package only root can read" 1 "the caller cannot open it: Too many levels" \
    update "$f/link.deb" "$f/newer.deb.sig"
row "a package in a root process's mount view (/proc/PID/root)" 1 \
    "the caller cannot open it: Permission denied" \
    update "$through_root/newer.deb" "$through_root/newer.deb.sig"
row "a FIFO" 1 "it is not a regular file" update "$f/fifo.deb" "$f/newer.deb.sig"
row "a device" 1 "it is not a regular file" update /dev/zero "$f/newer.deb.sig"
row "a package over 1 GiB" 1 "it is larger than 1073741824 bytes" \
    update "$f/huge.deb" "$f/newer.deb.sig"
row "a signature over 4 KiB" 1 "it is larger than 4096 bytes" update "$f/newer.deb" "$f/long.sig"
row "an install that fails in dpkg" 3 "dpkg -i failed (exit 1)" \
    update "$f/failing.deb" "$f/failing.deb.sig"
[ "$(installed_version)" = "install ok installed 1.0" ] ||
    { echo "FAIL: after the failed install: $(installed_version)"; status=1; }
row "a newer package signed by the release" 0 "installed calvenor-vpn 1.1" \
    update "$f/newer.deb" "$f/newer.deb.sig"
[ "$(installed_version)" = "install ok installed 1.1" ] ||
    { echo "FAIL: after the update: $(installed_version)"; status=1; }

# dpkg runs to its end: the user's signals to sudo (relayed to the helper) and
# a second update meanwhile change nothing of it.
hold=$(mktemp -d /tmp/hold.XXXXXX)
package slow slow.deb --name calvenor-vpn --version 1.2 --preinst-wait "$hold"
package next next.deb --name calvenor-vpn --version 1.3
as_user setsid sudo -n "$helper" "$f/slow.deb" "$f/slow.deb.sig" >"$hold/output" 2>&1 &
slow=$!
for _ in $(seq 1 3000); do
    [ -e "$hold/preinst-running" ] && break
    sleep 0.1
done
if [ ! -e "$hold/preinst-running" ]; then
    echo "FAIL: the slow install did not start"
    cat "$hold/output"
    status=1
else
    busy=1 row "a second update while one installs" 1 "another update is being installed" \
        update "$f/next.deb" "$f/next.deb.sig"
    for signal in TERM INT HUP; do
        as_user kill -s "$signal" "$slow" 2>/dev/null || true
    done
    : >"$hold/preinst-release"
    code=0
    wait "$slow" || code=$?
    if [ "$code" = 0 ] && [ "$(installed_version)" = "install ok installed 1.2" ]; then
        echo "PASS: dpkg ran to its end although the user signalled sudo"
    else
        echo "FAIL: signalled install: exit $code, $(installed_version)"
        sed 's/^/    | /' "$hold/output"
        status=1
    fi
fi

# The user's resource limits stay with the user: with a file size limit of
# 1 KiB the helper's copy and dpkg's unpacking would be killed half-way. A
# soft limit always gives way; a hard one where root may raise it (on a
# machine, not in every container), else the update is refused untouched.
package limited limited.deb --name calvenor-vpn --version 1.4
package hard-limited hard-limited.deb --name calvenor-vpn --version 1.5
row "the user's soft limits (file size 1 KiB, 20 open files)" 0 "installed calvenor-vpn 1.4" \
    as_user bash -c 'ulimit -S -f 1 && ulimit -S -n 20 && exec timeout 600 sudo -n "$0" "$@"' \
    "$helper" "$f/limited.deb" "$f/limited.deb.sig"
if (( 0x$(awk '/^CapEff:/ {print $2}' /proc/self/status) >> 24 & 1 )); then
    expected=(0 "installed calvenor-vpn 1.5")
else
    expected=(1 "the caller's limit of file size is below the system's")
fi
row "the user's hard file size limit of 1 KiB" "${expected[@]}" \
    as_user bash -c 'ulimit -f 1 && exec timeout 600 sudo -n "$0" "$@"' \
    "$helper" "$f/hard-limited.deb" "$f/hard-limited.deb.sig"

# The helper's folder is root's alone.
mode=$(stat -c '%U %a' "$work")
[ "$mode" = "root 700" ] || { echo "FAIL: $work is $mode"; status=1; }
rm -rf "$hold"
[ "$status" = 0 ] && echo "PASS: every row"
exit "$status"
