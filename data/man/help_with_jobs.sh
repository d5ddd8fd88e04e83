#!/usr/bin/env bash
# What help2man reads for morvane-cli's manual page: `PROGRAM --help`, followed by the options
# of each JOB taken from `PROGRAM JOB --help` (those that every job has listed once), so the page
# follows the program's own help. Jobs after a `+` (the chip-set jobs, whose options differ
# from the others') are listed with all their options and left out of the shared list.
# --version (and anything else) goes to PROGRAM unchanged.
# Usage: help_with_jobs.sh PROGRAM JOB... [+ JOB...] -- ARGUMENTS
set -euo pipefail

program=$1
shift
jobs=()
whole_jobs=()
while [[ $1 != -- ]]; do
    if [[ $1 == + ]]; then
        shift
        while [[ $1 != -- ]]; do
            whole_jobs+=("$1")
            shift
        done
        break
    fi
    jobs+=("$1")
    shift
done
shift
if [[ ${1:-} != --help ]]; then
    exec "$program" "$@"
fi

# The entries of the "Options:" section of a help text, one per line (continuation lines joined
# with a tab), without the help flag.
options_in() {
    awk '
        /^[^ \t].*:$/ { in_options = ($0 == "Options:"); next }
        !in_options { next }
        /^ +-/ {
            if (entry != "") print entry
            entry = $0
            next
        }
        /^ +[^ ]/ && entry != "" { entry = entry "\t" $0; next }
        { if (entry != "") print entry; entry = ""; in_options = 0 }
        END { if (entry != "") print entry }' | grep -v -E '^ +-h, ?--help ' || true
}
options_of() {
    "$program" "$1" --help | options_in
}
# The paragraph after the usage line and a blank one, on one line. (The help is read to its
# end: the program ends by SIGPIPE when its reader stops early.)
description_of() {
    "$program" "$1" --help | awk 'done { next }
        NR > 2 && NF { printf "%s%s", sep, $0; sep = " "; next }
        NR > 2 && sep != "" { done = 1 }
        END { print "" }'
}

"$program" --help
# Options of the program itself, already listed above.
declare -A count
while IFS= read -r entry; do
    [[ -n $entry ]] && count[$entry]=-1
done < <("$program" --help | options_in)
declare -A entries
for job in "${jobs[@]}"; do
    entries[$job]=$(options_of "$job")
    while IFS= read -r entry; do
        if [[ -n $entry && ${count[$entry]:-0} -ge 0 ]]; then
            count[$entry]=$((${count[$entry]:-0} + 1))
        fi
    done <<<"${entries[$job]}"
done
print_entry() { printf '%s\n' "$1" | tr '\t' '\n'; }

common=()
while IFS= read -r entry; do
    [[ -n $entry && ${count[$entry]} -eq ${#jobs[@]} ]] && common+=("$entry")
done <<<"${entries[${jobs[0]}]}"
if ((${#common[@]})); then
    printf '\nOptions of every job:\n'
    for entry in "${common[@]}"; do
        print_entry "$entry"
    done
fi
for job in "${jobs[@]}"; do
    printf '\nOptions of %s (%s):\n' "$job" "$(description_of "$job")"
    while IFS= read -r entry; do
        if [[ -n $entry && ${count[$entry]} -ge 0 && ${count[$entry]} -lt ${#jobs[@]} ]]; then
            print_entry "$entry"
        fi
    done <<<"${entries[$job]}"
done
for job in "${whole_jobs[@]}"; do
    printf '\nOptions of %s (%s):\n' "$job" "$(description_of "$job")"
    while IFS= read -r entry; do
        if [[ -n $entry ]]; then
            print_entry "$entry"
        fi
    done < <(options_of "$job")
done
