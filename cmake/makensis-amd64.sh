#!/bin/sh
# makensis making a 64-bit installer: it then runs where only 64-bit Windows programs do (and
# under a 64-bit wine), and writes the registry's and Program Files' 64-bit views.
exec makensis -XTarget\ amd64-unicode "$@"
