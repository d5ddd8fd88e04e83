#!/usr/bin/env bash
# Reads the machine's apt sources (the one-line *.list format and deb822 *.sources files), so
# that the set-up scripts use whatever mirror or proxy the machine's apt uses and name none.
#
#   scripts/apt-sources.sh deb-src CODENAME
#       prints, as deb822 stanzas, a deb-src entry for each deb entry of the release CODENAME
#       (suites CODENAME and CODENAME-*: updates, security), with the entry's options
#   scripts/apt-sources.sh mirror SUITE
#       prints the URI of the first deb entry that lists SUITE
#
# The files are those apt reads (Dir::Etc::sourcelist and Dir::Etc::sourceparts, as apt-config
# gives them; APT_CONFIG is honoured). Exits 1 when no entry fits.
set -euo pipefail

mode=${1:-}
suite=${2:-}
if [[ $mode != deb-src && $mode != mirror || -z $suite || $# -ne 2 ]]; then
    echo "usage: $0 deb-src CODENAME | mirror SUITE" >&2
    exit 2
fi
list=/etc/apt/sources.list
parts=/etc/apt/sources.list.d/
if command -v apt-config >/dev/null; then
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
fi
files=("$list")
# In apt's order; apt itself skips other names in the parts directory (*.disabled, *.save).
for f in "$parts"*; do
    [[ $f == *.list || $f == *.sources ]] && files+=("$f")
done
readable=()
for f in "${files[@]}"; do
    [[ -r $f ]] && readable+=("$f")
done
if ((${#readable[@]} == 0)); then
    exit 1
fi

# Both formats become one record per entry: the suites matched, the URIs, the components, and
# the options as deb822 fields. A one-line entry's options are turned into their deb822 names;
# a stanza's other fields are kept line for line (an inline Signed-By key spans lines).
awk -v mode="$mode" -v want="$suite" '
function wanted(s) {
    if (mode == "mirror") return s == want
    # Only the release'"'"'s own suites: other repositories (a vendor'"'"'s) often carry no
    # source packages, and apt-get update would fail on them.
    return s == want || index(s, want "-") == 1
}
function field_name(key,    parts, n, i, name) {
    if (key == "arch") return "Architectures"
    if (key == "arch+") return "Architectures-Add"
    if (key == "arch-") return "Architectures-Remove"
    if (key == "lang") return "Languages"
    if (key == "lang+") return "Languages-Add"
    if (key == "lang-") return "Languages-Remove"
    if (key == "target") return "Targets"
    if (key == "target+") return "Targets-Add"
    if (key == "target-") return "Targets-Remove"
    # signed-by, trusted, by-hash, check-valid-until, ...: the same words, capitalised.
    n = split(key, parts, "-")
    name = ""
    for (i = 1; i <= n; i++)
        name = name (i > 1 ? "-" : "") toupper(substr(parts[i], 1, 1)) substr(parts[i], 2)
    return name
}
# One entry: its suites filtered; prints its stanza or URI. Returns 1 when it was used.
function emit(types, uris, suites, components, extra,    s, n, i, kept, u) {
    if ((" " types " ") !~ / deb /) return 0
    n = split(suites, s, " ")
    kept = ""
    for (i = 1; i <= n; i++)
        if (wanted(s[i])) kept = kept (kept == "" ? "" : " ") s[i]
    if (kept == "" || uris == "") return 0
    if (mode == "mirror") {
        split(uris, u, " ")
        print u[1]
        found = 1
        exit 0
    }
    printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\n", (found ? "\n" : ""), uris, kept
    if (components != "") printf "Components: %s\n", components
    printf "%s", extra
    found = 1
    return 1
}
function trim(v) {
    sub(/^[ \t]+/, "", v)
    sub(/[ \t]+$/, "", v)
    return v
}
# --- deb822 stanzas -----------------------------------------------------------------------
function stanza_end() {
    if (in_stanza && tolower(enabled) != "no")
        emit(st_types, st_uris, st_suites, st_components, st_extra)
    in_stanza = 0
    st_types = st_uris = st_suites = st_components = st_extra = enabled = ""
    current = ""
}
FNR == 1 { stanza_end() }
FILENAME ~ /\.sources$/ {
    if ($0 ~ /^#/) next
    if ($0 ~ /^[ \t]*$/) { stanza_end(); next }
    if ($0 ~ /^[ \t]/) {
        # A continuation line belongs to the field above it.
        if (current == "extra") st_extra = st_extra $0 "\n"
        else if (current == "types") st_types = st_types " " trim($0)
        else if (current == "uris") st_uris = st_uris " " trim($0)
        else if (current == "suites") st_suites = st_suites " " trim($0)
        else if (current == "components") st_components = st_components " " trim($0)
        next
    }
    in_stanza = 1
    colon = index($0, ":")
    if (colon == 0) next
    name = tolower(trim(substr($0, 1, colon - 1)))
    value = trim(substr($0, colon + 1))
    current = name
    if (name == "types") st_types = value
    else if (name == "uris") st_uris = value
    else if (name == "suites") st_suites = value
    else if (name == "components") st_components = value
    else if (name == "enabled") enabled = value
    else { current = "extra"; st_extra = st_extra $0 "\n" }
    next
}
# --- one-line entries -----------------------------------------------------------------------
{
    line = $0
    sub(/#.*/, "", line)
    line = trim(line)
    if (line !~ /^deb[ \t]/) next
    line = trim(substr(line, 4))
    extra = ""
    if (substr(line, 1, 1) == "[") {
        close_at = index(line, "]")
        if (close_at == 0) next
        n = split(substr(line, 2, close_at - 2), opts, /[ \t]+/)
        for (i = 1; i <= n; i++) {
            eq = index(opts[i], "=")
            if (eq == 0) continue
            value = substr(opts[i], eq + 1)
            gsub(/,/, " ", value)
            extra = extra field_name(substr(opts[i], 1, eq - 1)) ": " value "\n"
        }
        line = trim(substr(line, close_at + 1))
    }
    n = split(line, words, /[ \t]+/)
    if (n < 2) next
    components = ""
    for (i = 3; i <= n; i++) components = components (i > 3 ? " " : "") words[i]
    emit("deb", words[1], words[2], components, extra)
}
END {
    if (mode != "mirror" || !found) stanza_end()
    exit (found ? 0 : 1)
}
' "${readable[@]}"
