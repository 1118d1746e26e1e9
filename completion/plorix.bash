# bash completion for plorix                                 -*- shell-script -*-
#
#   plorix [options] CodeOperation MaskFiles [CompressionQuality]
#
# Options: those that stand before the operation code, once a "-" is typed
#          there (--help and --version as the first word); --out completes
#          folders, --jobs a few counts. "--" ends them.
# Then, counted from the first word that is no option:
# Word 1: the operation codes (typed in any letter case), upright included;
#         fit_ without a blank after it, the size is typed by hand.
# Word 2: folders and JPEG files (.jpg, .jpeg in any letter case). A mask with
#         wildcards is best typed by hand and quoted, so plorix expands it.
# Word 3: the quality, 5..100; a few common values when nothing is typed yet.
# Works with or without the bash-completion package.

_plorix()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    COMPREPLY=()

    # Where the operation code stands: past the options and their values.
    local first=1 word
    while ((first < COMP_CWORD)); do
        word=${COMP_WORDS[first]}
        [[ $word == --* && $word != --help && $word != --version ]] || break
        ((first++))
        [[ $word == -- ]] && break
        if [[ $word == --out || $word == --jobs ]]; then
            ((first == COMP_CWORD)) && break
            ((first++))
        fi
    done
    if ((first == COMP_CWORD && first > 1)); then
        case ${COMP_WORDS[first - 1]} in
            --out)
                compopt -o filenames 2>/dev/null
                local entry
                for entry in $(compgen -d -- "$cur"); do
                    COMPREPLY+=("$entry/")
                done
                compopt -o nospace 2>/dev/null
                return 0
                ;;
            --jobs)
                COMPREPLY=($(compgen -W $'1\n2\n4\n8' -- "$cur"))
                return 0
                ;;
        esac
    fi

    case $((COMP_CWORD - first + 1)) in
        1)
            local op
            for op in to_BMP flip_horz flip_vert div_2 div_4 div_8 div_16 \
                      rot_90 rot_180 rot_270 upright fit_; do
                # The program compares codes in upper case, so completion ignores case too.
                [[ ${op,,} == "${cur,,}"* ]] && COMPREPLY+=("$op")
            done
            # fit_ alone waits for its size.
            if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == fit_ ]]; then
                compopt -o nospace 2>/dev/null
            fi
            if [[ $cur == -* ]]; then
                local options=$'--keep-metadata\n--auto-orient\n--keep-file-time\n--go-on\n--smooth\n--lossless\n--overwrite\n--jobs\n--out\n--recursive\n--skip-done\n--drop-location\n--files-from\n--null\n--shard\n--report'
                ((COMP_CWORD == 1)) && options+=$'\n--help\n--version'
                COMPREPLY+=($(compgen -W "$options" -- "$cur"))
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
