# SPDX-License-Identifier: MIT
# Prints the choices zsh's completion lists for the line $2, run in folder $3 with the
# completion functions of folder $1, one a line.
zmodload zsh/zpty || exit 1
TERM=dumb zpty z zsh -f -i
zpty -w z "fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D; cd ${(q)3}; PS1=; LISTMAX=0; COLUMNS=200; LINES=100; unsetopt beep; zstyle ':completion:*' list-separator ''; print 'BEGIN'\"LIST\""
zpty -r -m z line '*BEGINLIST*'
zpty -n -w z "$2"$'\C-d'
zpty -w z $'\C-u'"print END""LIST"
local out
zpty -r -m z out '*ENDLIST*'
# What comes between the line as typed and the line drawn again after the listing.
out=${out//$'\r'/}
out=${out#*${(b)2}}
out=${out%${(b)${2% }}*}
print -r -- "${out#*$'\n'}" | tr -s ' \n' '\n\n'
zpty -d z
