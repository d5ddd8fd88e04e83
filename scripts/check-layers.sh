#!/usr/bin/env bash
# Fails when a lower folder of src/ includes a higher one. The floors, lowest first:
#   job/ (the job's terms)  <-  io/ (files and the OS), ops/ (the operations)  <-  run/  <-  cli/, app/
# job/ also includes no system header (no POSIX, Windows or Qt header, nor the standard
# library's file, thread and process headers): it holds terms, not system calls.
# Inside ops/, a family (one folder each) includes no other family but through the headers that
# ALLOWED names: lines borrows the words' loop, guess the header checksums; compare names and
# applies the guess's transforms and the lines' permutations, which it explains a read by;
# identify the guess's transforms, the chips' lanes and the library's CRC-32 (the views it
# matches are theirs); patch the CRC-32 and Adler-32 of the checksums and the guess's byte-order
# transforms (the ROM's layouts).
set -euo pipefail
cd "$(dirname "$0")/../src"

status=0
# check FOLDER REGEX WHAT: every include line in FOLDER matching REGEX is a fault.
check() {
    local folder=$1 pattern=$2 what=$3 hits
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*$pattern" "$folder" || true)
    if [ -n "$hits" ]; then
        echo "layering: $folder/ includes $what:" >&2
        echo "$hits" >&2
        status=1
    fi
}

check job '"(io|ops|run|cli|app)/' 'a higher folder'
check job '<(unistd|fcntl|dirent|dlfcn|signal|pthread|windows|winbase|io|direct|errno)\.h>' 'a system header'
check job '<(sys|linux|asm|bits|win32|Qt[A-Za-z]*|Q[A-Z][A-Za-z]*)[/>]' 'a system or Qt header'
check job '<(filesystem|fstream|iostream|cstdio|thread|mutex|condition_variable|future|csignal|cerrno)>' 'a header of files, threads or signals'
check io '"(ops|run|cli|app)/' 'a higher folder'
check ops '"(io|run|cli|app)/' 'a higher folder'
check run '"(cli|app)/' 'a higher folder'
check cli '"app/' 'the window'
# The window may build job values from typed texts as the command line does, and write its
# batch report as morvane-cli --json does: it includes the rules for typed texts and the
# builders (the morvane_cli_terms library), and the report's header, whose one builder of the
# JSON objects the window's report must share so that its lines stay the command line's;
# nothing else of cli/.
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"cli/' app |
    grep -vE '"cli/(validators|report|commands/[a-z]+_terms)\.h"' || true)
if [ -n "$hits" ]; then
    echo "layering: app/ includes the command line beyond its terms:" >&2
    echo "$hits" >&2
    status=1
fi
# That library (the rules, the builders and the words of the report) has neither CLI11 nor Qt,
# nor any other part of the command line (its options, help, console or driver).
terms_names='validators|commands/[a-z]+_terms|checksum_text|line_text|suggest|report|job_text|guess_text|bank_text|compare_text|identify_text|patch_text|shell_word|stream_names'
terms=$(find cli -name '*.h' -o -name '*.cpp' | grep -E "^cli/($terms_names)\.(h|cpp)$")
# shellcheck disable=SC2086 # one word per file on purpose
hits=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(CLI|Qt[A-Za-z]*|Q[A-Z][A-Za-z]*)[/>.]|"(app|cli)/)' $terms |
    grep -vE "\"cli/($terms_names)\.h\"" || true)
if [ -n "$hits" ]; then
    echo "layering: the command line's terms include CLI11, Qt or the rest of cli/:" >&2
    echo "$hits" >&2
    status=1
fi

# "family:header" pairs, the header relative to src/.
ALLOWED=(
    "lines:ops/words/word_loop.h"
    "guess:ops/checksums/headers/header_checksums.h"
    "compare:ops/guess/transform.h"
    "compare:ops/lines/address_lines.h"
    "compare:ops/lines/data_lines.h"
    "compare:ops/lines/line_steps.h"
    "identify:ops/guess/transform.h"
    "identify:ops/chips/chip_groups.h"
    "identify:ops/checksums/plain_sums.h"
    "patch:ops/checksums/plain_sums.h"
    "patch:ops/guess/transform.h"
)
for dir in ops/*/; do
    family=$(basename "$dir")
    while IFS= read -r hit; do
        [ -n "$hit" ] || continue
        header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$hit")
        case "$header" in
        "ops/$family/"*) continue ;;
        esac
        allowed=0
        for pair in "${ALLOWED[@]}"; do
            if [ "$pair" = "$family:$header" ]; then
                allowed=1
            fi
        done
        if [ "$allowed" -eq 0 ]; then
            echo "layering: the ops family $family/ includes another family's $header:" >&2
            echo "$hit" >&2
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ops/' "$dir" || true)
done

# The command line's per-file driver names no job: what a job asks of it is a fact of the job
# value or a rule of cli/job_driver.cpp.
hits=$(grep -nE '\b[A-Z][A-Za-z]*Job\b' cli/run_files.cpp | grep -vE '\b(JobSpec|JobError|JobCommand)\b' || true)
if [ -n "$hits" ]; then
    echo "layering: cli/run_files.cpp names a job:" >&2
    echo "$hits" >&2
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "layering: job <- io, ops <- run <- cli, app (cli terms only): no include climbs back up;" \
        "the ops families include each other only where allowed"
fi
exit "$status"
