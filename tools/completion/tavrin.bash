# SPDX-License-Identifier: MIT
# bash completion of the tavrin command.
_tavrin() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local common="--threads -j --quiet -q -y -n --help -h"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "encode decode info demo --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --codec) COMPREPLY=($(compgen -W "trq4 i420 yuy2 yvu9" -- "$cur")); return ;;
        --depth) COMPREPLY=($(compgen -W "8 16 24 32" -- "$cur")); return ;;
        --quality | -ss | -t | --frames | -r | -framerate | --threads | -j | --vcodec | --pix-fmt) return ;;
        --out) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    local opts
    case ${words[1]} in
        encode) opts="--codec --quality --depth -ss -t --frames -r -framerate -an --pad --strict --exact --driver-rgb --overwrite --no-overwrite $common" ;;
        decode) opts="--corner-check --driver-rgb --vcodec --pix-fmt -ss -t --frames -an --strict --overwrite --no-overwrite $common" ;;
        info) opts="--json --help -h" ;;
        demo) opts="--out --frames --quiet -q --help -h" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
        [ "${words[1]}" = decode ] && COMPREPLY+=($(compgen -W "null -" -- "$cur"))
    fi
}
complete -o filenames -F _tavrin tavrin
