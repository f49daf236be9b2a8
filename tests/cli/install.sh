# The build installs the tool with its manual page, made from --help, and its
# bash completion: commands, each command's options as its --help lists them,
# folders after --out-dir, and files.
command -v help2man >/dev/null || skip_case "help2man is not installed (scripts/install-deps.sh)"
completion=/usr/share/bash-completion/bash_completion
[ -f $completion ] || skip_case "bash-completion is not installed (scripts/install-deps.sh)"
build=$(dirname "$(dirname "$CLI")")
cmake --install "$build" --prefix "$PWD/prefix" >/dev/null || echo "install failed"
(cd prefix && find . -type f -name "corvane-cli*" | sort)
grep -c -e '^\\fB\\-\\-skip\\-existing' -e '^\.SS "Options of' prefix/share/man/man1/corvane-cli.1
mkdir -p work/archive work/a-folder && : >work/a-file.bmp
cd work && bash -c '
. "$1" && . ../prefix/share/bash-completion/completions/corvane-cli
complete_line() {
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE} COMPREPLY=()
  _corvane_cli "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
  echo "$* -> $(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")"
}
complete_line ../prefix/bin/corvane-cli c
complete_line ../prefix/bin/corvane-cli compress --s
complete_line ../prefix/bin/corvane-cli info --j
complete_line ../prefix/bin/corvane-cli compress --out-dir a
complete_line ../prefix/bin/corvane-cli decompress -o a
complete_line ../prefix/bin/corvane-cli compress --rate 1
complete_line ../prefix/bin/corvane-cli compare a
' completion $completion
