# bash completion for plorix                                 -*- shell-script -*-
#
#   plorix CodeOperation MaskFiles [CompressionQuality]
#
# Word 1: the operation codes (typed in any letter case), upright included;
#         --help and --version once a "-" is typed.
# Word 2: folders and JPEG files (.jpg, .jpeg in any letter case). A mask with
#         wildcards is best typed by hand and quoted, so plorix expands it.
# Word 3: the quality, 5..100; a few common values when nothing is typed yet.
# Works with or without the bash-completion package.

_plorix()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    COMPREPLY=()

    case $COMP_CWORD in
        1)
            local op
            for op in to_BMP flip_horz flip_vert div_2 div_4 div_8 div_16 \
                      rot_90 rot_180 rot_270 upright; do
                # The program compares codes in upper case, so completion ignores case too.
                [[ ${op,,} == "${cur,,}"* ]] && COMPREPLY+=("$op")
            done
            if [[ $cur == -* ]]; then
                COMPREPLY+=($(compgen -W $'--help\n--version\n--drop-location\n--files-from\n--null\n--shard\n--report' -- "$cur"))
            fi
            ;;
        2)
            compopt -o filenames 2>/dev/null
            local entry
            for entry in $(compgen -d -- "$cur"); do
                COMPREPLY+=("$entry/")
            done
            for entry in $(compgen -f -- "$cur"); do
                [[ -d $entry ]] && continue
                case ${entry,,} in
                    *.jpg | *.jpeg) COMPREPLY+=("$entry") ;;
                esac
            done
            # A lone folder is a step on the way, not the end of the word.
            if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]]; then
                compopt -o nospace 2>/dev/null
            fi
            ;;
        3)
            if [[ -z $cur ]]; then
                COMPREPLY=(50 70 85 90 95 100)
            else
                COMPREPLY=($(compgen -W "$(seq 5 100)" -- "$cur"))
            fi
            ;;
    esac
    return 0
}
complete -F _plorix plorix
