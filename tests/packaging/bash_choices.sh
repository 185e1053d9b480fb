# SPDX-License-Identifier: MIT
# Prints the choices bash's completion for tunx ($1, the script) gives for the line $2 (split
# at blanks; a final blank starts a new word), one a line.
source "$1" || exit 1
line=$2
read -ra COMP_WORDS <<< "$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
[[ -n $TUNX_PROGRAM ]] && COMP_WORDS[0]=$TUNX_PROGRAM
COMP_LINE=$line
COMP_POINT=${#line}
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
_tunx
printf '%s\n' "${COMPREPLY[@]}"
