# SPDX-License-Identifier: MIT
# Prints the choices zsh's completion lists for the line $2, run in folder $3 with the
# completion functions of folder $1, one a line.
zmodload zsh/zpty || exit 1
TERM=dumb zpty z zsh -f -i
# A prompt of its own marks each moment the line editor waits for keys: typing before the
# first would be echoed by the terminal as well, and typing before the second would make zsh
# leave the listing out while keys wait.
zpty -w z "fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D; cd ${(q)3}; PS1='READY''> '; LISTMAX=0; COLUMNS=200; LINES=100; unsetopt beep; zstyle ':completion:*' list-separator ''"
local out
zpty -r -m z out '*READY> *' || exit 1
zpty -n -w z "$2"$'\C-d'
zpty -r -m z out '*READY> *' || exit 1
# What comes between the line as typed and the line drawn again after the listing.
out=${out//$'\r'/}
out=${out#*${(b)2}}
out=${out%READY> *}
print -r -- "${out#*$'\n'}" | tr -s ' \n' '\n\n'
zpty -w z $'\C-u'"exit"$'\n'
zpty -d z
