#!/usr/bin/env bash
# Runs morvane-cli's bash completion function on word lines and checks the words it offers,
# and that it offers each job's options exactly as `morvane-cli JOB --help` lists them.
# Usage: completion_test.sh COMPLETION_FILE MORVANE_CLI JOB...
set -uo pipefail

completion=$(realpath "$1")
program=$(realpath "$2")
shift 2
jobs=("$@")

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Completes the command line given as words (the last one is the word being completed) into
# COMPREPLY.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _morvane_cli morvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
}
# Prints the offered words, sorted, on one line.
offered() {
    complete_words "$@"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
    local want=$1
    shift
    local got
    got=$(offered "$@")
    [[ $got == "$want" ]] || fail "'$*': offered '$got', expected '$want'"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dumps/old"
touch "$work/dumps/rom.bin" "$work/dumps/fw.img"
cd "$work/dumps" || exit 1
# The completion asks the program for its part numbers, by the name the line was typed with.
PATH="$(dirname "$program"):$PATH"

all_jobs=$(printf '%s\n' "${jobs[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
expect "$(printf '%s\n' help "${jobs[@]}" | sort | tr '\n' ' ' | sed 's/ $//')" morvane-cli ""
expect "help" morvane-cli he
expect "$all_jobs" morvane-cli help ""
expect "shift split stamp sum swap" morvane-cli help s
expect "" morvane-cli help swap ""
expect "replace reverse" morvane-cli re
expect "shift split stamp sum swap" morvane-cli s
expect "genesis" morvane-cli fixsum --system gen
expect "crc32,crc-32/iscsi crc32,crc-32/iso-hdlc" morvane-cli sum --algo crc32,crc-32/i
# The aliases too, as --algo takes them.
expect "crc32 crc32c" morvane-cli sum --algo crc32
expect "ccitt-false ccitt-true" morvane-cli stamp --algo cc
expect "md5,sha-1 md5,sha-256 md5,sha1 md5,sha256" morvane-cli sum --algo md5,sh
expect "sum16-neg sum16-not" morvane-cli stamp --algo sum16-n
expect "n64 n64-6101 n64-6102 n64-6103 n64-6105 n64-6106" morvane-cli fixsum --system n6
expect "1 2 4" morvane-cli split --width ""
# Part numbers after --size, from the program's own table (upper case, however begun).
expect "28F010 28F020" morvane-cli fit --size 28f0
expect "27C400 27C4000 27C4001 27C4002 27C4096" morvane-cli fit --mirror --size 27C40
expect "27C256" morvane-cli fit --size=27C25
expect "" morvane-cli fit --size 0x
expect "fw.img old rom.bin" morvane-cli interleave --width 2 -o ""
expect "rom.bin" morvane-cli fit --mirror --size 27C256 r
expect "rom.bin" morvane-cli --quiet swap r
expect "$all_jobs" morvane-cli --out old --begin 10 ""
expect "--no-clobber --no-start" morvane-cli --out old --no
expect "--bits" morvane-cli shift --left --bi
expect "--data" morvane-cli logic --xor --da
expect "--no-clobber --no-start" morvane-cli negate --no
# Values: directories for --out (also as --out=), files for -o and FILE, 1 to 15 for --bits,
# nothing for a hex value.
expect "old" morvane-cli swap --out ""
expect "old" morvane-cli swap --out=
expect "fw.img old rom.bin" morvane-cli swap --long ""
expect "rom.bin" morvane-cli swap --word r
expect "fw.img old rom.bin" morvane-cli reverse -o ""
expect "1 10 11 12 13 14 15" morvane-cli shift --bits 1
# The shift counts are offered in numeric order and kept so (bash would sort them as text).
compopt() { compopt_args="$*"; }
in_order() {
    compopt_args=""
    complete_words "$@"
    echo "${COMPREPLY[*]} ($compopt_args)"
}
[[ $(in_order morvane-cli shift --bits "") == "$(seq -s ' ' 1 15) (-o nosort)" ]] ||
    fail "--bits: offered '$(in_order morvane-cli shift --bits "")', expected 1 to 15 unsorted"
[[ $(in_order morvane-cli shift --bits 1) == "1 10 11 12 13 14 15 (-o nosort)" ]] ||
    fail "--bits 1: offered '$(in_order morvane-cli shift --bits 1)'"
unset -f compopt
expect "" morvane-cli logic --data ""
expect "" morvane-cli replace --old 12 --new ""
# An unknown job gets nothing.
expect "" morvane-cli frobnicate --

# The options a help text lists (short and long forms, help flag included), sorted, on one line.
# An entry is "  -o, --output PATH    description": its names before the value's name.
options_listed() {
    awk '/^[^ \t].*:$/ { in_options = ($0 == "Options:"); next }
        in_options && /^ +-/ {
            entry = $0
            sub(/^ +/, "", entry)
            sub(/  .*/, "", entry)
            count = split(entry, names, /, /)
            for (i = 1; i <= count; i++) {
                split(names[i], words, " ")
                print words[1]
            }
        }' | sort -u | tr '\n' ' ' | sed 's/ $//'
}
# Before the job: the program's own options; after it: the job's, as their helps list them.
expect "$("$program" --help | options_listed)" morvane-cli -
for job in "${jobs[@]}"; do
    want=$("$program" "$job" --help | options_listed)
    [[ -n $want ]] || fail "no options found in '$program $job --help'"
    expect "$want" morvane-cli "$job" -
done
# The jobs themselves, as the program's help lists them. (The help is read whole: grep -q stops
# reading at its match, and the program ends by SIGPIPE when its reader stops.)
help=$("$program" --help)
for job in "${jobs[@]}"; do
    grep -qE "^ +$job( |$)" <<<"$help" || fail "'$program --help' does not list $job"
done

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "completion offers the expected words"
