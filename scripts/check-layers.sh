#!/usr/bin/env bash
# Fails when a lower folder of src/ includes a higher one. The floors, lowest first:
#   job/ (the job's terms)  <-  io/ (files and the OS), ops/ (the operations)  <-  run/  <-  cli/, app/
# job/ also includes no system header (no POSIX, Windows or Qt header, nor the standard
# library's file, thread and process headers): it holds terms, not system calls.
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
check app '"cli/' 'the command line'

if [ "$status" -eq 0 ]; then
    echo "layering: job <- io, ops <- run <- cli, app: no include climbs back up"
fi
exit "$status"
