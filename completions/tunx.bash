# SPDX-License-Identifier: MIT
# bash completion for tunx: its options, song files (*.TN in any case) where a mode reads
# them, the output formats after the song of --render and --export, and the sound devices
# `tunx --list-devices` names. Needs nothing but bash itself.

# The devices the program lists, one a line, without the mark of the default one: a "*" or
# ">" in front, or "(default)", "[default]" or "*" after the name.
_tunx_devices() {
  local program=$1 line
  local -a run=("$program" --list-devices)
  command -v timeout > /dev/null && run=(timeout 5 "${run[@]}")
  "${run[@]}" 2> /dev/null | while IFS= read -r line; do
    line=${line#"${line%%[![:space:]]*}"}
    line=${line#[*>]}
    line=${line%"${line##*[![:space:]]}"}
    line=${line%[*]}
    line=${line%"(default)"}
    line=${line%"[default]"}
    line=${line#"${line%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    [[ -n $line ]] && printf '%s\n' "$line"
  done
}

# Adds to COMPREPLY the files under the word whose names end in one of the given extensions
# (in any case), and the folders that may hold more of them.
_tunx_files() {
  local cur=$1 name lower ext
  shift
  compopt -o filenames 2> /dev/null
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    lower=${name,,}
    for ext in "$@"; do
      if [[ $lower == *".$ext" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
}

# Adds the name of an output file: the word with each extension, or with none typed yet the
# input's own base name, and the folders the word leads to.
_tunx_output() {
  local cur=$1 input=$2 ext stem=${1%.*}
  shift 2
  if [[ -z $cur ]]; then
    stem=${input##*/}
    stem=${stem%.*}
  fi
  for ext in "$@"; do
    [[ $stem.$ext == "$cur"* ]] && COMPREPLY+=("$stem.$ext")
  done
  compopt -o filenames 2> /dev/null
  local dir
  while IFS= read -r dir; do COMPREPLY+=("$dir"); done < <(compgen -d -- "$cur")
}

_tunx() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local program=${COMP_WORDS[0]}
  COMPREPLY=()
  # bash splits "--volume=5" at the "=": put such words back together.
  local -a words=()
  local i cword=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    local w=${COMP_WORDS[i]}
    if [[ ($w == "=" || $w == "="*) && ${#words[@]} -gt 0 && ${words[-1]} == --* && ${words[-1]} != *=* ]]; then
      words[-1]+=$w
    elif ((i > 0)) && [[ ${COMP_WORDS[i - 1]} == "=" && ${words[-1]} == --*= ]]; then
      words[-1]+=$w
    else
      words+=("$w")
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  cur=${words[cword]}

  # The mode, the files already named, and whether "--" has ended the options.
  local mode="" ended=0
  local -a files=()
  for ((i = 1; i < cword; i++)); do
    local w=${words[i]}
    if ((ended)); then
      files+=("$w")
      continue
    fi
    case $w in
      --) ended=1 ;;
      --check | --render | --play | --list | --list-devices | --import | --export | --watch) mode=${w#--} ;;
      --rate | --volume | --audio-device | --from | --track | --channel | --voice | -C | --directory | --format | --transpose | --tempo) ((i++)) ;;
      -*) ;;
      /[mMnN] | /[pP]*) ;;
      *) files+=("$w") ;;
    esac
  done

  # An option's value.
  local option=${words[cword - 1]} value=$cur
  if ((!ended)) && [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    value=${cur#*=}
  elif ((ended)) || ((cword < 2)); then
    option=""
  fi
  case $option in
    --audio-device)
      local name
      while IFS= read -r name; do
        [[ $name == "$value"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
      done < <(_tunx_devices "$program")
      return
      ;;
    --from)
      mapfile -t COMPREPLY < <(compgen -W "rtttl midi grub beep tn mml abc" -- "$value")
      return
      ;;
    --rate)
      mapfile -t COMPREPLY < <(compgen -W "8000 11025 22050 44100 48000 96000 192000" -- "$value")
      return
      ;;
    -C | --directory)
      compopt -o filenames 2> /dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$value")
      return
      ;;
    --format)
      local formats="wav flac ogg mid grub sh"
      [[ $mode == render ]] && formats="wav flac ogg"
      [[ $mode == export ]] && formats="mid grub sh"
      mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$value")
      return
      ;;
    --volume | --track | --channel | --voice | --transpose | --tempo) return ;;
  esac
  [[ $cur == --*=* ]] && return

  if ((!ended)) && [[ $cur == -* ]]; then
    local options
    case $mode in
      "") options="--check --render --play --list --list-devices --import --export --watch
                   --audio-device --volume -C --directory -h --help --version" ;;
      check) options="--" ;;
      render) options="--rate --volume --format --" ;;
      play) options="--repeat --trace --quiet -q --audio-device --volume --" ;;
      list) options="--long --" ;;
      list-devices) options="" ;;
      import) options="--from --track --channel --voice --list-tracks --split --transpose --tempo --" ;;
      export) options="--format --transpose --tempo --" ;;
      watch) options="--from-start --from --track --audio-device --volume --" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ($mode == play || $mode == render) && $cur == - ]] && COMPREPLY+=("-")
    return
  fi

  case $mode in
    "")
      if [[ $cur == /[pP]=* ]]; then
        local dir
        compopt -o filenames 2> /dev/null
        while IFS= read -r dir; do COMPREPLY+=("${cur:0:3}$dir"); done < <(compgen -d -- "${cur:3}")
        compopt -o nospace 2> /dev/null
      elif [[ $cur == /* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "/M /N /P=" -- "${cur^^}")
        [[ ${COMPREPLY[*]} == "/P=" ]] && compopt -o nospace 2> /dev/null
      elif [[ -z $cur ]]; then
        mapfile -t COMPREPLY < <(compgen -W "/M /N /P= --check --render --play --list --list-devices
                                             --import --export --watch --audio-device --volume --help --version" -- "")
      fi
      ;;
    check | play) _tunx_files "$cur" tn ;;
    watch) ((${#files[@]} == 0)) && _tunx_files "$cur" tn rtttl txt mid midi grub sh ;;
    render)
      if ((${#files[@]} == 0)); then
        _tunx_files "$cur" tn
      elif ((${#files[@]} == 1)); then
        _tunx_output "$cur" "${files[0]}" wav flac ogg
        [[ -z $cur ]] && COMPREPLY+=("-")
      fi
      ;;
    export)
      if ((${#files[@]} == 0)); then
        _tunx_files "$cur" tn
      elif ((${#files[@]} == 1)); then
        _tunx_output "$cur" "${files[0]}" mid grub sh
      fi
      ;;
    import)
      if ((${#files[@]} == 0)); then
        _tunx_files "$cur" rtttl txt mid midi grub sh tn mml abc
      elif ((${#files[@]} == 1)); then
        _tunx_output "$cur" "${files[0]}" TN
      fi
      ;;
    list)
      if ((${#files[@]} == 0)); then
        compopt -o filenames 2> /dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      fi
      ;;
  esac
}
complete -F _tunx tunx
