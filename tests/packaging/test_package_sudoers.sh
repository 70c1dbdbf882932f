#!/usr/bin/env bash
# The package ships every sudoers drop-in of packaging/sudoers.d (the client's,
# the launcher's service rule and the update helper's) for its postinst to put
# into /etc/sudoers.d: each valid, 0440 and naming a program that the bundle
# carries.
# Usage: test_package_sudoers.sh INSTALL_SCRIPT RULES_FOLDER BUILT_BUNDLE SHIPPED_FOLDER
set -euo pipefail
install_script=$1 rules=$2 bundle=$3 shipped=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/package-root.XXXXXX")
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake -P "$install_script" >/dev/null
status=0
for rule in "$rules"/calvenor*; do
    name=$(basename "$rule")
    installed="$root$shipped/$name"
    if [ ! -f "$installed" ]; then
        echo "FAIL: the package does not ship $name"
        status=1
        continue
    fi
    mode=$(stat -c %a "$installed")
    [ "$mode" = 440 ] || { echo "FAIL: $name has mode $mode, not 440"; status=1; }
    cmp -s "$rule" "$installed" || { echo "FAIL: $name differs from its source"; status=1; }
    visudo -qcf "$installed" || { echo "FAIL: visudo refuses $name"; status=1; }
    # Every command it allows out of the bundle is one the bundle has.
    while read -r program; do
        [ -x "$bundle/Contents/Resources/$program" ] ||
            { echo "FAIL: $name names $program, which the bundle lacks"; status=1; }
    done < <(grep -o 'Contents/Resources/[A-Za-z0-9_-]*' "$rule" | sed 's|.*/||' | sort -u)
done
installed_count=$(find "$root" -type f | wc -l)
source_count=$(find "$rules" -maxdepth 1 -name 'calvenor*' -type f | wc -l)
[ "$installed_count" = "$source_count" ] ||
    { echo "FAIL: $installed_count files shipped, $source_count drop-ins in the source"; status=1; }
[ -z "$(find "$root" -path '*/etc/*')" ] ||
    { echo "FAIL: a drop-in goes into /etc without postinst's check"; status=1; }
[ "$status" = 0 ] && echo "PASS: $source_count drop-ins shipped"
exit "$status"
