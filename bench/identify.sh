#!/usr/bin/env bash
# identify's speed and memory against its references, on generated files (no ROM is needed):
#   1. the index of `mame -listxml` (Debian's mame; else a listxml-shaped file of 257 MiB made
#      here) against a bare streaming parse of it with expat: time and peak memory;
#      with MAME's software lists too, where mame-data is installed;
#   2. a folder of 100 No-Intro-size Logiqx DATs;
#   3. every view of a 64 MiB dump against sha1sum of it;
#   4. 10,000 small dumps on every core against sha1sum over them all;
#   5. where mame is installed: mame -romident of a blank 8 KiB file against identify of it,
#      and the entries each finds.
# Each figure is the best of 3 runs with the files in the page cache.
# Usage: bench/identify.sh BUILD_DIR   (needs time, coreutils, python3; mame optional)
set -euo pipefail
build=$(realpath "${1:-build}")
cli=$build/src/cli/morvane-cli
speed=$build/bench/morvane_identify_speed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best CMD...: the shortest wall time of 3 runs and the peak memory of that run, "S s, M MiB".
# Exit code 1 is an answer (identify: a dump not identified), not a failure.
best() {
    local bestTime="" bestMemory="" status
    for _ in 1 2 3; do
        status=0
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
        if ((status > 1)); then
            cat "$work/err" >&2
            return 1
        fi
        sed -i '/exited with non-zero status/d' "$work/time"
        read -r seconds kib <"$work/time"
        if [[ -z $bestTime ]] || awk "BEGIN { exit !($seconds < $bestTime) }"; then
            bestTime=$seconds
            bestMemory=$((kib / 1024))
        fi
    done
    echo "$bestTime s, $bestMemory MiB"
}

echo "machine: $(nproc) threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

listxml=$work/listxml.xml
if command -v mame >/dev/null || [[ -x /usr/games/mame ]]; then
    mame=$(command -v mame || echo /usr/games/mame)
    "$mame" -listxml >"$listxml" 2>/dev/null
    echo "listxml: $mame -listxml ($("$mame" -version 2>/dev/null | head -1)), $(stat -c %s "$listxml") bytes"
else
    mame=""
    "$speed" listxml "$listxml" 257
    echo "listxml: a listxml-shaped file made here (mame is not installed), $(stat -c %s "$listxml") bytes"
fi
echo "  expat alone:          $(best "$speed" expat "$listxml")"
echo "  identify's index:     $(best "$speed" index "$listxml")"
"$speed" index "$listxml" | sed 's/^/  /'
if [[ -d /usr/share/games/mame/hash ]]; then
    echo "  with the $(find /usr/share/games/mame/hash -name '*.xml' | wc -l) software lists: $(best "$speed" index "$listxml" /usr/share/games/mame/hash)"
fi

# 2. 100 DATs of 3,000 games each, the size of a No-Intro console DAT.
mkdir -p "$work/nointro"
python3 - "$work/nointro" <<'EOF'
import hashlib, os, random, sys
out = sys.argv[1]
rng = random.Random(1)
for d in range(100):
    lines = ['<?xml version="1.0"?>', '<datafile>', '\t<header>', f'\t\t<name>Synthetic {d}</name>',
             '\t\t<version>20260101</version>', '\t</header>']
    for g in range(3000):
        size = 1 << rng.randrange(15, 23)
        crc = rng.getrandbits(32)
        sha1 = "%040x" % rng.getrandbits(160)
        md5 = "%032x" % rng.getrandbits(128)
        name = f"Game {d}-{g} (World)"
        lines += [f'\t<game name="{name}">', f'\t\t<description>{name}</description>',
                  f'\t\t<rom name="{name}.bin" size="{size}" crc="{crc:08x}" md5="{md5}" sha1="{sha1}" status="verified"/>',
                  '\t</game>']
    lines.append('</datafile>')
    open(os.path.join(out, f"dat{d:03}.xml"), "w").write("\n".join(lines) + "\n")
EOF
echo "100 No-Intro-size DATs ($(du -sm "$work/nointro" | cut -f1) MiB, 300,000 ROMs): $(best "$speed" index "$work/nointro")"

# 3. 64 MiB.
head -c $((64 << 20)) /dev/urandom >"$work/64m.bin"
echo "64 MiB: sha1sum $(best sha1sum "$work/64m.bin"); every view $(best "$speed" views "$work/64m.bin")"

# 4. 10,000 dumps of 32 KiB, against a DAT naming a tenth of them.
mkdir -p "$work/many"
python3 - "$work/many" "$work/many.dat" <<'EOF'
import hashlib, os, random, sys, zlib
out, dat = sys.argv[1], sys.argv[2]
rng = random.Random(2)
lines = ['clrmamepro ( name "Many" )']
for k in range(10000):
    data = rng.randbytes(32768)
    open(os.path.join(out, f"d{k:05}.bin"), "wb").write(data)
    if k % 10 == 0:
        lines.append(f'game ( name g{k} rom ( name d{k}.bin size 32768 crc {zlib.crc32(data):08x} sha1 {hashlib.sha1(data).hexdigest()} ) )')
open(dat, "w").write("\n".join(lines) + "\n")
EOF
# shellcheck disable=SC2012 # the names are ours
sha1all() { ls "$work"/many/*.bin | xargs sha1sum >/dev/null; }
identifyall() { ls "$work"/many/*.bin | xargs "$cli" identify --quiet --dat "$work/many.dat" || true; }
export -f sha1all identifyall
export work cli
echo "10,000 dumps of 32 KiB: sha1sum $(best bash -c sha1all); identify on $(nproc) threads $(best bash -c identifyall)"

# 5. The peer that matches exactly.
if [[ -n $mame ]]; then
    head -c 8192 /dev/zero | tr '\0' '\377' >"$work/blank8k.bin"
    mkdir -p "$work/ri"
    cp "$work/blank8k.bin" "$work/ri/"
    echo "mame -romident of 8 KiB of FF: $(best "$mame" -romident "$work/ri/blank8k.bin")"
    "$mame" -romident "$work/ri/blank8k.bin" 2>/dev/null | grep -c ' = ' | sed 's/^/  entries it lists: /'
    if [[ -d /usr/share/games/mame/hash ]]; then
        echo "identify of it (listxml and software lists read, then the views): $(best "$cli" identify --all --dat "$listxml" --dat /usr/share/games/mame/hash "$work/blank8k.bin")"
        "$cli" identify --dat "$listxml" --dat /usr/share/games/mame/hash "$work/blank8k.bin" | head -1 | sed 's/^/  /' || true
    fi
fi
