#!/usr/bin/env bash
# scripts/apt-sources.sh on the fixture apt sources in tests/scripts/apt/ (one-line entries with
# options, deb822 stanzas with an inline key, a disabled stanza, a disabled file, a vendor's
# repository): apt itself reads the deb-src entries it prints and must find the source indexes
# of exactly the release's deb entries; the mirror is the first deb entry of the suite asked.
# Usage: apt_sources_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$(realpath "$1")
fixture=$source_dir/tests/scripts/apt
helper=$source_dir/scripts/apt-sources.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# An apt configuration that reads the given sources and keeps its lists in the work directory.
configure() {
    mkdir -p "$work/lists/partial"
    cat >"$1" <<EOF
Dir::Etc::sourcelist "$2";
Dir::Etc::sourceparts "$3";
Dir::State::Lists "$work/lists";
EOF
}
configure "$work/fixture.conf" "$fixture/sources.list" "$fixture/sources.list.d"

# The indexes apt derives from its sources of one type (deb or deb-src) for suites of bookworm:
# site, suite, component and the by-hash option, one line each.
indexes() {
    APT_CONFIG=$1 apt-get indextargets --no-release-info 2>"$work/apt.err" |
        awk -v type="$2" '
            /^Target-Of:/ { of = $2 }
            /^Repo-URI:/ { uri = $2 }
            /^Release:/ { release = $2 }
            /^Component:/ { component = $2 }
            /^By-Hash:/ { byhash = $2 }
            /^$/ {
                if (of == type && release ~ /^bookworm(-|$)/)
                    print uri, release, component, byhash
                of = uri = release = component = byhash = ""
            }' | sort -u
    if [[ -s $work/apt.err ]]; then
        fail "apt could not read the sources ($2): $(cat "$work/apt.err")"
    fi
}

# --- deb-src: one for each deb entry of the release, readable by apt, options kept ----------
if APT_CONFIG=$work/fixture.conf "$helper" deb-src bookworm >"$work/out.sources"; then
    mkdir -p "$work/parts"
    cp "$work/out.sources" "$work/parts/morvane-deb-src.sources"
    : >"$work/empty.list"
    configure "$work/out.conf" "$work/empty.list" "$work/parts"
    expected=$(indexes "$work/fixture.conf" deb)
    got=$(indexes "$work/out.conf" deb-src)
    [[ -n $expected ]] || fail "apt found no deb entry for bookworm in the fixture"
    [[ $got == "$expected" ]] ||
        fail "the deb-src entries give other indexes than the deb entries:$(diff <(echo "$expected") <(echo "$got"))"
    # What apt does not show in its indexes: the keys and the architectures.
    [[ $(grep -c -- '-----BEGIN PGP PUBLIC KEY BLOCK-----' "$work/out.sources") -eq 1 ]] ||
        fail "the inline key is not carried over once"
    grep -qx 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' "$work/out.sources" ||
        fail "the one-line entry's signed-by is lost"
    grep -qx 'Architectures: amd64 i386' "$work/out.sources" ||
        fail "the one-line entry's arch list is lost"
    ! grep -q 'vendor\.example\|disabled\.example\|apt\.example/old' "$work/out.sources" ||
        fail "a vendor's, a disabled or a commented entry was taken: $(cat "$work/out.sources")"
else
    fail "deb-src bookworm: exit $? on the fixture"
fi

# --- mirror: the first deb entry listing the suite ------------------------------------------
cases=(
    "bookworm http://apt.example/debian"
    "bookworm-security http://security.example/debian-security"
    "bookworm-backports http://apt.example/backports"
    # Only a deb-src entry and a commented deb entry name trixie.
    "trixie -"
)
for case in "${cases[@]}"; do
    read -r suite expected <<<"$case"
    got=$(APT_CONFIG=$work/fixture.conf "$helper" mirror "$suite")
    status=$?
    if [[ $expected == - ]]; then
        [[ $status -eq 1 && -z $got ]] || fail "mirror $suite: exit $status, '$got'; expected none"
    else
        [[ $status -eq 0 && $got == "$expected" ]] ||
            fail "mirror $suite: exit $status, '$got'; expected $expected"
    fi
done
APT_CONFIG=$work/fixture.conf "$helper" deb-src trixie >/dev/null
status=$?
[[ $status -eq 1 ]] || fail "deb-src trixie: exit $status, expected 1 (no deb entry)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "apt's sources: deb-src entries and the mirror taken from the machine's deb entries"
