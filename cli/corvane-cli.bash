# Bash completion for corvane-cli: its commands, then each command's options
# as its own --help lists them (so the two cannot disagree), folders for
# --out-dir, files for -o and for the inputs.
_corvane_cli() {
  local cur prev words cword
  _init_completion || return

  local command="" i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then
      command=${words[i]}
      break
    fi
  done
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'compress decompress info compare --help --version' -- "$cur")
    return
  fi

  local help
  help=$("$1" "$command" --help 2>/dev/null) || return
  # The value an option takes, as the help names it: "-o, --output PATH".
  if [[ $prev == -* ]]; then
    local value
    value=$(grep -oE -- "(^|[ ,])$prev [A-Z]+" <<<"$help" | head -n 1)
    case ${value##* } in
      DIR) _filedir -d; return ;;
      PATH) _filedir; return ;;
      ?*) return ;;  # a number: nothing to offer
    esac
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(grep -oE -- '--?[a-z][a-z-]*' <<<"$help")" -- "$cur")
    return
  fi
  _filedir
} && complete -F _corvane_cli corvane-cli
