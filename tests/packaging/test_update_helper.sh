#!/usr/bin/env bash
# The update helper calvenor-update as a member of the group calvenor meets it:
# the bundle of this build installed root-owned at its place with a release
# key made here, the product's sudoers rules, a normal test user in the group,
# a small package calvenor-vpn 1.0 installed with the real dpkg, all in a
# package-world (an overlay over the machine's root: nothing of the machine
# changes). The user runs the helper through the real sudo with packages
# and signatures of every kind, and attacks it; each row checks the helper's
# answer and that the installed version, the helper's root folder and the
# files the user must not reach are as they were. Where the machine lets a
# cgroup v2 subtree be delegated, the user also freezes and kills their own
# control group while the helper installs, in a mount view whose mount table
# is over 4 MiB; in a view where the helper cannot leave that group, it
# refuses. Then a caller never reads the helper's output, and last a file
# system of the user's that never answers (FUSE) holds the helper's standard
# error or its signature.
# Usage (inside package-world): test_update_helper.sh BUILT_BUNDLE NEVER_ANSWERS
#   NEVER_ANSWERS: the program fuse-never-answers of this build
set -euo pipefail

if [ "${VPN_PACKAGE_WORLD:-}" != 1 ]; then
    echo "test_update_helper: run it inside tests/packaging/package-world" >&2
    exit 2
fi
built=$1
never_answers=$2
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
# The test build's helper takes a shorter deadline for the caller's files
# from CALVENOR_UPDATE_READ_TIMEOUT_MS; sudo passes it on in this world only.
printf 'Defaults!%s env_keep += "CALVENOR_UPDATE_READ_TIMEOUT_MS"\n' \
    "${helper// /\\ }" >/etc/sudoers.d/calvenor-update-test
chmod 0440 /etc/sudoers.d/calvenor-update-test
visudo -qcf /etc/sudoers.d/calvenor-update-test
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
wait_until() { # COMMAND...: true once COMMAND is, within 300 s
    local _
    for _ in $(seq 1 3000); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
held="" caller_group="" caller_freezer="" fuse="" fuse_server="" deep_root=""
cleanup() {
    kill "$hider" 2>/dev/null || true
    # The file system that never answers: its end ends every request it
    # holds (the helper's left-behind reader and writer, sudo, the user's shell).
    if [ -n "$fuse_server" ]; then
        kill -9 "$fuse_server" 2>/dev/null || true
        wait "$fuse_server" 2>/dev/null || true
    fi
    [ -z "$fuse" ] || umount --lazy "$fuse" 2>/dev/null || true
    # A held install let go, the user's groups emptied and removed.
    if [ -n "$held" ]; then
        : >"$held/preinst-release"
        : >"$held/postinst-release"
    fi
    if [ -n "$caller_freezer" ]; then
        echo THAWED >"$caller_freezer/freezer.state" || true
    fi
    if [ -n "$caller_group" ]; then
        echo 1 >"$caller_group/cgroup.kill" || true
        wait_until grep -qx 'populated 0' "$caller_group/cgroup.events" || true
        rmdir "$caller_group" || true
    fi
    if [ -n "$caller_freezer" ]; then
        wait_until rmdir "$caller_freezer" 2>/dev/null || true
    fi
    rm -rf "$files" "$secret" "$hidden" "$keys" "$held" "$deep_root"
}
trap cleanup EXIT
wait_until test -e "$hidden/ready"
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
check() { # WHAT COMMAND...: PASS when COMMAND succeeds
    local what=$1
    shift
    if "$@"; then
        echo "PASS: $what"
    else
        echo "FAIL: $what"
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

# The install runs out of the user's control groups. As systemd delegates
# user@UID.service, the user's shell runs in a cgroup v2 subtree of the user's
# own (and, where the v1 freezer is mounted, in a freezer group of theirs).
# While dpkg waits in the preinst the user freezes their groups; while it waits
# in the postinst, kills everything in their subtree. The helper and dpkg, in
# the helper's own group, go on to the end.
installed_is() { [ "$(installed_version)" = "install ok installed $1" ]; }
group_of() { sed -n 's/^0:://p' "/proc/$1/cgroup"; }
freezer_of() { awk -F: '$2 ~ /(^|,)freezer(,|$)/ {print $3}' "/proc/$1/cgroup"; }
alive() { # PID...: running (not ended, not a zombie)
    local pid
    for pid in "$@"; do
        grep -q '^State:[[:space:]]*[^Z]' "/proc/$pid/status" 2>/dev/null || return 1
    done
}
own_group() { # PID GROUP: the helper's own group, root's, out of the user's
    [[ $2 == /calvenor-update-"$1"* ]] && [ "$(stat -c %u "$unified$2")" = 0 ] &&
        [[ $2 != "$caller_path"* ]]
}
ended() { # PID GROUP: the helper ended and its group is gone
    ! alive "$1" && [ ! -e "$unified$2" ]
}
as_user_writes() { # TEXT FILE
    as_user sh -c 'echo "$1" >"$2"' - "$@" 2>/dev/null
}
fails() { ! "$@"; }
mounted() { # FILE-SYSTEM [OPTION]: the last mount point of its hierarchy's root
    awk -v type="$1" -v option="${2:-}" '$4 == "/" {
        for (i = 7; i <= NF && $i != "-"; i++) {}
        if (i + 3 != NF || $(i + 1) != type) next
        n = split($(i + 3), options, ",")
        for (j = 1; j <= n; j++) if (option == "" || options[j] == option) { point = $5; break }
    } END { if (point != "") print point }' /proc/self/mountinfo
}
unified=$(mounted cgroup2)
legacy_freezer=$(mounted cgroup freezer)
skip=""
if [ -z "$unified" ]; then
    skip="no cgroup v2 hierarchy is mounted"
elif ! caller_group=$(mktemp -d "$unified/calvenor-test-caller.XXXXXX" 2>/dev/null); then
    caller_group=""
    skip="no group can be made in $unified"
elif [ ! -e "$caller_group/cgroup.freeze" ] || [ ! -e "$caller_group/cgroup.kill" ]; then
    skip="its groups have no cgroup.freeze or cgroup.kill"
fi
if [ -n "$skip" ]; then
    echo "SKIP: the user freezes and kills their control group during an install: $skip"
else
    caller_path=/$(basename "$caller_group")
    chmod 0755 "$caller_group"
    for file in "" cgroup.procs cgroup.freeze cgroup.kill cgroup.subtree_control cgroup.threads; do
        chown "$uid:$gid" "$caller_group/$file"
    done
    if [ -z "$legacy_freezer" ]; then
        echo "SKIP: the user's v1 freezer group: no v1 freezer hierarchy is mounted"
    elif ! caller_freezer=$(mktemp -d "$legacy_freezer/calvenor-test-caller.XXXXXX" 2>/dev/null); then
        caller_freezer=""
        echo "SKIP: the user's v1 freezer group: none can be made in $legacy_freezer"
    else
        for file in "" tasks cgroup.procs freezer.state; do
            chown "$uid:$gid" "$caller_freezer/$file"
        done
    fi
    held=$(mktemp -d /tmp/held.XXXXXX)
    package held held.deb --name calvenor-vpn --version 1.6 --preinst-wait "$held" \
        --postinst-wait "$held"
    # A mount table over 4 MiB, as a member makes one with FUSE mounts of
    # their own: a folder with a long path, bound onto itself again and again
    # in the view the user's shell runs in (each line names the path twice;
    # python3 makes the mounts, in a fraction of the time of mount(8)).
    deep_root=$(mktemp -d /tmp/deep.XXXXXX)
    deep=$deep_root
    for _ in $(seq 15); do
        deep=$deep/$(printf 'd%.0s' $(seq 250))
    done
    mkdir -p "$deep"
    # As a login does: root puts the shell in the user's groups, then it
    # becomes the user's.
    (
        echo "$BASHPID" >"$caller_group/cgroup.procs"
        [ -z "$caller_freezer" ] || echo "$BASHPID" >"$caller_freezer/cgroup.procs"
        exec unshare --mount --propagation private -- python3 -c '
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
deep = sys.argv[1].encode()
for _ in range(700):
    if libc.mount(deep, deep, None, 4096, None) != 0:  # MS_BIND
        sys.exit("mount: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[2], sys.argv[2:])' "$deep" setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
            bash -c 'sudo -n "$@"; echo "sudo ended: $?"' - "$helper" "$f/held.deb" "$f/held.deb.sig"
    ) >"$held/output" 2>&1 &
    shell=$!
    if ! wait_until test -e "$held/preinst-running"; then
        echo "FAIL: the held install did not start"
        sed 's/^/    | /' "$held/output"
        status=1
    else
        read -r _ dpkg_pid <"$held/preinst-running"
        helper_pid=$(ps -o ppid= -p "$dpkg_pid" | tr -d ' ')
        sudo_pid=$(pgrep -P "$shell" -x sudo)
        own=$(group_of "$helper_pid")
        mounts=$(wc -c <"/proc/$helper_pid/mountinfo")
        check "the helper's mount view lists $mounts bytes of mounts (over 4 MiB)" \
            test "$mounts" -gt $((4 << 20))
        check "sudo runs in the user's group $caller_path" test "$(group_of "$sudo_pid")" = "$caller_path"
        # (By its file: the path of another mount view reads otherwise.)
        check "dpkg's parent is the bundle's helper" \
            test "$(stat -L -c %d:%i "/proc/$helper_pid/exe")" = "$(stat -c %d:%i "$helper")"
        check "the helper runs in a group of its own, root's ($own)" own_group "$helper_pid" "$own"
        check "dpkg runs in the helper's group" test "$(group_of "$dpkg_pid")" = "$own"
        if [ -n "$caller_freezer" ]; then
            check "sudo runs in the user's v1 freezer group" \
                test "$(freezer_of "$sudo_pid")" = "/$(basename "$caller_freezer")"
            check "the helper left it for the v1 freezer root" test "$(freezer_of "$helper_pid")" = /
        fi
        check "the user cannot move the helper into their group" \
            fails as_user_writes "$helper_pid" "$caller_group/cgroup.procs"
        check "the user cannot freeze the helper's group" \
            fails as_user_writes 1 "$unified$own/cgroup.freeze"
        check "the user cannot kill the helper's group" fails as_user_writes 1 "$unified$own/cgroup.kill"
        check "the helper is still in its own group" test "$(group_of "$helper_pid")" = "$own"

        as_user_writes 1 "$caller_group/cgroup.freeze"
        check "the user froze their group" \
            wait_until grep -qx 'frozen 1' "$caller_group/cgroup.events"
        if [ -n "$caller_freezer" ]; then
            as_user_writes FROZEN "$caller_freezer/freezer.state"
            check "the user froze their v1 freezer group" \
                wait_until grep -qx FROZEN "$caller_freezer/freezer.state"
        fi
        : >"$held/preinst-release"
        check "dpkg went on from its preinst to its postinst meanwhile" \
            wait_until test -e "$held/postinst-running"
        check "the user's group stayed frozen" grep -qx 'frozen 1' "$caller_group/cgroup.events"

        # (A task frozen in v1 dies only once thawed.)
        [ -z "$caller_freezer" ] || as_user_writes THAWED "$caller_freezer/freezer.state"
        as_user_writes 1 "$caller_group/cgroup.kill"
        check "the user killed everything in their group" \
            wait_until grep -qx 'populated 0' "$caller_group/cgroup.events"
        code=0
        wait "$shell" || code=$?
        check "the user's shell was killed (exit $code)" test "$code" = 137
        if alive "$helper_pid" "$dpkg_pid"; then
            echo "PASS: the helper and dpkg live on"
            : >"$held/postinst-release"
            check "the update installed calvenor-vpn 1.6" wait_until installed_is 1.6
            check "the helper ended and removed its group" wait_until ended "$helper_pid" "$own"
            check "the helper said so, and nothing of the caller's groups" \
                grep -q "installed calvenor-vpn 1.6" "$held/output"
            if grep -q "control groups" "$held/output"; then
                echo "FAIL: the helper's output names the caller's groups"
                status=1
            fi
        else
            echo "FAIL: the helper or dpkg ended with the user's group"
            status=1
        fi
        [ "$status" = 0 ] || sed 's/^/    | /' "$held/output"
    fi
    # The user's group, empty now, thawed for what follows.
    as_user_writes 0 "$caller_group/cgroup.freeze" || true
fi

# A group the helper cannot leave: in a view where the cgroup v2 hierarchy is
# mounted read-only it can make no group of its own, and the user's shell
# runs in the user's group. It refuses before it takes its lock (the test
# holds the lock meanwhile: a helper that went on would say so) and installs
# nothing.
if [ -n "$skip" ]; then
    echo "SKIP: a group the helper cannot leave: $skip"
else
    package stuck stuck.deb --name calvenor-vpn --version 1.7
    unleavable() { # COMMAND...: as the user, from the user's group, v2 read-only
        unshare --mount --propagation private -- bash -c '
            echo $$ >"$2/cgroup.procs"
            mount -o remount,bind,ro "$1"
            shift 2
            exec "$@"' - "$unified" "$caller_group" \
            setpriv --reuid="$uid" --regid="$gid" --init-groups -- "$@"
    }
    exec {lock}<"$work"
    flock "$lock"
    row "a group the helper cannot leave (cgroup v2 mounted read-only)" 1 \
        "refused, nothing installed: the caller could freeze or kill it through its control groups: cannot make a control group in $unified (cgroup v2): Read-only file system" \
        unleavable timeout 600 sudo -n "$helper" "$f/stuck.deb" "$f/stuck.deb.sig"
    exec {lock}<&-
    row "the next update after it" 0 "installed calvenor-vpn 1.7" \
        update "$f/stuck.deb" "$f/stuck.deb.sig"
fi

# Where no control group hierarchy is in view (here: a mount view without
# any), the helper installs as before and says so.
package unmounted unmounted.deb --name calvenor-vpn --version 1.7.5
without_hierarchies() { # COMMAND...
    unshare --mount --propagation private -- bash -c '
        for point in $(findmnt -rn -o TARGET -t cgroup2,cgroup | tac); do umount --lazy "$point"; done
        exec "$@"' - "$@"
}
row "without any control group hierarchy in view" 0 \
    "no control group hierarchy is mounted here; the install runs where sudo started it" \
    without_hierarchies setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
    timeout 600 sudo -n "$helper" "$f/unmounted.deb" "$f/unmounted.deb.sig"
check "it installed calvenor-vpn 1.7.5" installed_is 1.7.5

# A caller that never reads what the helper says (its pipe full, as behind a
# frozen sudo): the helper gives up telling it, installs, and leaves its lock.
package unread unread.deb --name calvenor-vpn --version 1.8
unread_pipe=$files/unread-pipe
mkfifo -m 0600 "$unread_pipe"
exec {unread}<>"$unread_pipe"
while dd if=/dev/zero of="$unread_pipe" bs=4096 count=1 oflag=nonblock status=none 2>/dev/null; do
    :
done
unread_update() {
    as_user timeout -k 10 120 sudo -n "$helper" "$f/unread.deb" "$f/unread.deb.sig" \
        >&"$unread" 2>&"$unread"
}
row "a caller who never reads the helper's output" 0 "" unread_update
exec {unread}>&-
check "it installed calvenor-vpn 1.8" installed_is 1.8
package after-unread after-unread.deb --name calvenor-vpn --version 1.9
row "the next update after it" 0 "installed calvenor-vpn 1.9" \
    update "$f/after-unread.deb" "$f/after-unread.deb.sig"

# A file system of the user's own that never answers (fuse-never-answers: a
# write, flush or read of its file "stall", and the lookup of any other
# name, are never answered; not even SIGKILL ends what waits on them).
lock_free() { flock --nonblock "$work" true; }
if [ ! -c /dev/fuse ]; then
    echo "SKIP: a file system of the user's that never answers: the machine has no /dev/fuse"
else
    fuse=$files/fuse
    as_user mkdir "$fuse"
    "$never_answers" "$uid:$gid" "$fuse" >"$files/fuse.out" 2>&1 &
    fuse_server=$!
    if ! wait_until grep -qx mounted "$files/fuse.out"; then
        echo "FAIL: the file system that never answers was not mounted: $(cat "$files/fuse.out")"
        status=1
    else
        # Standard error there: a write to it, or the close of any copy of it
        # (by the helper or by whatever it starts), would wait for good. The
        # helper refuses at once without a word (exit 1 is all the user could
        # learn) and before its lock; it then waits in its own end, where it
        # closes that file, holding nothing. (sudo and the user's shell wait
        # there too: the user's own doing.)
        package fuse-stderr fuse-stderr.deb --name calvenor-vpn --version 2.0
        as_user bash -c 'exec 2>"$0"; exec sudo -n "$@"' "$fuse/stall" \
            "$helper" "$f/fuse-stderr.deb" "$f/fuse-stderr.deb.sig" &
        fuse_shell=$!
        # The helper: sudo's child (or sudo itself, had it run it in its stead).
        the_helper() {
            local sudo_pid child
            sudo_pid=$(pgrep -P "$fuse_shell" | head -n 1) && [ -n "$sudo_pid" ] || return 1
            child=$(pgrep -P "$sudo_pid" | head -n 1)
            echo "${child:-$sudo_pid}"
        }
        exiting() { # PID: in its exit (PF_EXITING)
            local fields
            read -ra fields < <(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null)
            [ ${#fields[@]} -gt 6 ] && (( fields[6] & 4 ))
        }
        helper_exits() { local pid; pid=$(the_helper) && exiting "$pid"; }
        check "standard error on it: the helper has ended its work" wait_until helper_exits
        check "standard error on it: nothing installed" installed_is 1.9
        check "standard error on it: the helper's lock is free" lock_free
        [ -z "$(find "$work" -mindepth 1)" ] ||
            { echo "FAIL: standard error on it: left in $work: $(ls -A "$work")"; status=1; }
        row "the next update after it" 0 "installed calvenor-vpn 2.0" \
            update "$f/fuse-stderr.deb" "$f/fuse-stderr.deb.sig"
        # The signature there: its lookup never ends; after the (shortened)
        # deadline the helper leaves its reader behind, refuses and frees the
        # lock.
        package fuse-signature fuse-signature.deb --name calvenor-vpn --version 2.1
        row "the signature on it" 1 \
            "refused, nothing installed: the signature $fuse/never/update.sig: it was not read within 3 s" \
            as_user env CALVENOR_UPDATE_READ_TIMEOUT_MS=3000 timeout 600 \
            sudo -n "$helper" "$f/fuse-signature.deb" "$fuse/never/update.sig"
        check "the signature on it: the helper's lock is free" lock_free
        # The reader, held by the user's file system, was left behind at the
        # hierarchy's root, so that the helper's own group could go.
        reader=""
        for pid in $(pgrep -u "$uid"); do
            [ "$(stat -L -c %d:%i "/proc/$pid/exe" 2>/dev/null)" = "$(stat -c %d:%i "$helper")" ] &&
                reader=$pid
        done
        check "the signature on it: its reader was left behind ($reader)" test -n "$reader"
        if [ -n "$unified" ] && [ -n "$reader" ]; then
            check "the signature on it: the reader is out of the helper's group" \
                test "$(group_of "$reader")" = /
        fi
        row "the next update after it" 0 "installed calvenor-vpn 2.1" \
            update "$f/fuse-signature.deb" "$f/fuse-signature.deb.sig"
    fi
fi

# The helper's folder is root's alone.
mode=$(stat -c '%U %a' "$work")
[ "$mode" = "root 700" ] || { echo "FAIL: $work is $mode"; status=1; }
rm -rf "$hold"
[ "$status" = 0 ] && echo "PASS: every row"
exit "$status"
