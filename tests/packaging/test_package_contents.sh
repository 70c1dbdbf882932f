#!/usr/bin/env bash
# What scripts/package made, read without installing it: the control fields,
# Depends against what the programs load, owners and modes, stripped
# programs, the copyright file, the maintainer scripts, the shipped sudoers
# drop-ins, no trace of the test build in the programs, an update helper
# without Qt; and the test build refusing to be packaged or installed.
# Usage: test_package_contents.sh PACKAGE VERSION SOURCE_DIR TEST_BUILD_DIR
set -euo pipefail
deb=$1 version=$2 source=$3 test_build=$4
status=0
fail() { echo "FAIL: $*"; status=1; }
pass() { echo "PASS: $*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/package-contents.XXXXXX")
trap 'rm -rf "$work"' EXIT
bundle="opt/calvenor/VPN by Calvenor.app"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = calvenor-vpn ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(basename "$deb")" = "calvenor-vpn_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "file name $(basename "$deb")"
depends=$(field Depends)
# The names in Depends (alternatives too), without versions.
tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | sed '/^$/d' | sort -u >"$work/depends"
for needed in openvpn sudo adduser; do
    grep -qx "$needed" "$work/depends" || fail "Depends lacks $needed"
done
grep -q 'openvpn (>= 2.6)' <<<"$depends" || fail "Depends: openvpn without (>= 2.6)"
pass "control fields: $(field Package) $(field Version) $(field Architecture)"

# Every library a program of the package loads comes from a package in Depends.
dpkg-deb --extract "$deb" "$work/root"
programs=0
while IFS= read -r -d '' file; do
    file -b "$file" | grep -q '^ELF' || continue
    programs=$((programs + 1))
    ldd "$file" >"$work/ldd" 2>&1 || { fail "ldd ${file#"$work/root"}"; continue; }
    grep -q 'not found' "$work/ldd" && fail "${file#"$work/root"}: $(grep 'not found' "$work/ldd")"
    while read -r library; do
        # "libX.so.N => /path (...)", or "/path/ld-linux... (...)" for the loader.
        path=$(awk -v l="$library" '$1 == l && $2 == "=>" { print $3 }
            $1 ~ "/" l "$" { print $1 }' "$work/ldd" | head -n 1)
        [ -n "$path" ] || { fail "${file#"$work/root"}: $library not resolved"; continue; }
        owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null ||
            dpkg -S "/usr$path" 2>/dev/null || true)
        owner=${owner%%:*}
        [ -n "$owner" ] || { fail "$library ($path) belongs to no package"; continue; }
        grep -qx "$owner" "$work/depends" ||
            fail "${file#"$work/root"} loads $library of $owner, which Depends lacks"
    done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done < <(find "$work/root" -type f -print0)
[ "$programs" -ge 5 ] || fail "only $programs programs in the package"
pass "Depends covers what the $programs programs load"

# Owners and modes as Debian wants them.
dpkg-deb --contents "$deb" >"$work/contents"
awk '$2 != "root/root" { print "FAIL: " $6 " is owned by " $2 }' "$work/contents" | grep . && status=1
while read -r mode _ _ _ _ path; do
    path=${path#./}
    case $mode in
        d*) [ "$mode" = drwxr-xr-x ] || fail "$path: $mode" ;;
        -*)
            case $path in
                usr/share/calvenor-vpn/sudoers.d/*) [ "$mode" = -r--r----- ] || fail "$path: $mode" ;;
                *) [ "$mode" = -rwxr-xr-x ] || [ "$mode" = -rw-r--r-- ] || fail "$path: $mode" ;;
            esac ;;
        *) fail "$path: not a plain file or folder ($mode)" ;;
    esac
done < <(sed 's/^\([^ ]*\) \+\([^ ]*\) \+\([^ ]*\) \+\([^ ]*\) \+\([^ ]*\) \+/\1 \2 \3 \4 \5 /' "$work/contents")
for program in "Contents/MacOS/VPN by Calvenor" Contents/Resources/ovpncli \
    Contents/Resources/quillonboot Contents/Resources/corvashelm Contents/Resources/calvenor-update; do
    grep -q -- "-rwxr-xr-x root/root .* ./$bundle/$program\$" "$work/contents" ||
        fail "$program is not a 0755 program of the package"
done
grep -q ' ./etc/' "$work/contents" && fail "the package puts files into /etc itself"
pass "owners and modes"

# Stripped programs: no symbol table and no debug information in any ELF file.
elf_files=0 unstripped_files=0
while IFS= read -r -d '' file; do
    file -b "$file" | grep -q '^ELF' || continue
    elf_files=$((elf_files + 1))
    unstripped=$(readelf -S -W "$file" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' |
        grep -E '^(\.symtab|\.z?debug_.*)$' | tr '\n' ' ' || true)
    if [ -n "$unstripped" ]; then
        fail "${file#"$work/root/"} is not stripped: $unstripped"
        unstripped_files=$((unstripped_files + 1))
    fi
done < <(find "$work/root" -type f -print0)
[ "$elf_files" -ge 5 ] || fail "only $elf_files ELF files in the package"
[ "$unstripped_files" -gt 0 ] || pass "the $elf_files ELF files are stripped"

# The copyright file: machine-readable, and each file of the package under the
# licence of what it is (the last Files stanza that matches it holds).
copyright=usr/share/doc/calvenor-vpn/copyright
grep -q -- "^-rw-r--r-- root/root .* ./$copyright\$" "$work/contents" ||
    fail "$copyright is not a 0644 file of root's in the package"
# "PATTERN<TAB>LICENCE" for each pattern of each Files stanza, in order.
stanzas() {
    awk 'function flush() { if (files != "" && licence != "") { n = split(files, p, " ");
            for (i = 1; i <= n; i++) print p[i] "\t" licence } files = ""; licence = ""; field = "" }
        /^$/ { flush(); next }
        /^Files:/ { field = "files"; sub(/^Files: */, ""); files = $0; next }
        /^License:/ { field = ""; sub(/^License: */, ""); licence = $0; next }
        /^[^ ]/ { field = ""; next }
        field == "files" { files = files " " $0 }
        END { flush() }' "$1"
}
licence_of() {
    local path=$1 pattern licence found=""
    while IFS=$'\t' read -r pattern licence; do
        # The format's * matches any text, / included, as [[ == ]] does.
        # shellcheck disable=SC2053
        [[ $path == $pattern ]] && found=$licence
    done <"$work/stanzas"
    echo "$found"
}
copyright_faults=0
if [ ! -f "$work/root/$copyright" ]; then
    fail "the package has no $copyright"
elif ! head -n 1 "$work/root/$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
    fail "$copyright is not in the machine-readable format"
else
    stanzas "$work/root/$copyright" >"$work/stanzas"
    # What each file of the package is, by its place: the bundled font, flags
    # and world map (and the map pictures drawn from it), else ours.
    resources="$bundle/Contents/Resources"
    declare -A pieces=()
    while IFS= read -r -d '' file; do
        path=${file#"$work/root/"}
        case $path in
            "$resources"/fonts/*) want=OFL-1.1 ;;
            "$resources"/flags/*) want=public-domain ;;
            "$resources"/images/world_map.svg | "$resources"/images/map_world.svg | \
                "$resources"/images/connecting.svg | "$resources"/images/map_region_*.svg)
                want=CC-BY-4.0 ;;
            *) want=proprietary ;;
        esac
        pieces[$want]=$((${pieces[$want]:-0} + 1))
        got=$(licence_of "$path")
        if [ "$got" != "$want" ]; then
            fail "$copyright names ${got:-no licence} for $path, not $want"
            copyright_faults=$((copyright_faults + 1))
        fi
    done < <(find "$work/root" -type f ! -path "$work/root/$copyright" -print0)
    for licence in proprietary OFL-1.1 public-domain CC-BY-4.0; do
        [ "${pieces[$licence]:-0}" -gt 0 ] || fail "the package has no file under $licence"
        # Each licence has its text: under its stanza or in a paragraph of its own.
        if ! grep -A1 -x "License: $licence" "$work/root/$copyright" | grep -q '^ '; then
            fail "$copyright has no text of $licence"
            copyright_faults=$((copyright_faults + 1))
        fi
    done
    [ "$copyright_faults" -gt 0 ] ||
        pass "$copyright: ${pieces[proprietary]:-0} files ours, ${pieces[OFL-1.1]:-0} the font's," \
            "${pieces[public-domain]:-0} the flags', ${pieces[CC-BY-4.0]:-0} the world map's"
fi

# Debian's own checker finds neither an unstripped program nor a missing
# copyright file (a vendor's package under /opt draws other tags, let be).
if ! command -v lintian >/dev/null; then
    fail "lintian is missing: run scripts/install-deps"
else
    lintian_status=0
    lintian --fail-on error,warning --tags unstripped-binary-or-object,no-copyright-file \
        "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
    if [ "$lintian_status" -ne 0 ]; then
        fail "lintian (status $lintian_status): $(grep -v 'root privileges' "$work/lintian")"
    else
        pass "lintian: no unstripped-binary-or-object, no no-copyright-file"
    fi
fi

# The sudoers drop-ins: shipped as written, valid, put in place by postinst.
for rule in "$source"/packaging/sudoers.d/calvenor*; do
    shipped="$work/root/usr/share/calvenor-vpn/sudoers.d/$(basename "$rule")"
    cmp -s "$rule" "$shipped" || fail "$(basename "$rule") is not shipped as written"
    visudo -qcf "$shipped" || fail "visudo refuses $(basename "$rule")"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./postinst ./postrm
for script in postinst postrm; do
    [ "$(stat -c %a "$work/$script")" = 755 ] || fail "$script is not 0755"
    sh -n "$work/$script" || fail "$script is no valid shell script"
done
grep -q 'addgroup --quiet --system "$group"' "$work/postinst" || fail "postinst makes no system group"
grep -q 'visudo -cqf' "$work/postinst" || fail "postinst checks no drop-in with visudo"
grep -q 'delgroup\|groupdel' "$work/postrm" && fail "postrm removes the group"
pass "maintainer scripts and drop-ins"

# The product build only: no stand-in, no test folder in a program.
for file in "$work/root/$bundle/Contents/Resources"/* "$work/root/$bundle/Contents/MacOS"/*; do
    file -b "$file" | grep -q '^ELF' || continue
    if strings "$file" | grep -q -e "$source/tests" -e 'stand-ins' -e 'OVPNCLI_OPENVPN'; then
        fail "$(basename "$file") carries the test build's stand-ins or switches"
    fi
done
if ldd "$work/root/$bundle/Contents/Resources/calvenor-update" | grep -qi 'libQt'; then
    fail "the update helper loads Qt"
fi
pass "programs of the product build; the update helper without Qt"

# The test build is never packaged nor installed.
output=$(cd "$work" && cpack -G DEB --config "$test_build/CPackConfig.cmake" -B "$work/test-build-package" 2>&1) &&
    fail "cpack packaged the test build"
grep -q 'test build' <<<"$output" || fail "cpack of the test build says no reason: $output"
[ -z "$(find "$work/test-build-package" -name '*.deb' 2>/dev/null)" ] || fail "a package of the test build"
output=$(cmake --install "$test_build" --prefix "$work/test-build-install" 2>&1) &&
    fail "the test build installed"
[ ! -e "$work/test-build-install/opt" ] || fail "the test build's bundle was copied"
pass "the test build refuses to be packaged or installed"
exit "$status"
