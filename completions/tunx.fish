# SPDX-License-Identifier: MIT
# fish completion for tunx: its options, song files (*.TN in any case) where a mode reads
# them, the output formats after the song of --render and --export, and the sound devices
# `tunx --list-devices` names.

# The mode on the command line so far, if any.
function __tunx_mode
    for token in (commandline -opc)[2..-1]
        switch $token
            case --
                return 1
            case --check --render --play --list --list-devices --import --export --watch
                string sub -s 3 -- $token
                return 0
        end
    end
    return 1
end

function __tunx_in_mode
    contains -- (__tunx_mode) $argv
end

# The files named after the mode, options and their values left out.
function __tunx_arguments
    set -l seen 0
    set -l skip 0
    set -l ended 0
    for token in (commandline -opc)[2..-1]
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test $ended -eq 1
            echo $token
            continue
        end
        switch $token
            case --
                set ended 1
            case --check --render --play --list --list-devices --import --export --watch
                set seen 1
            case --rate --volume --audio-device --from --track --channel --voice -C --directory --format --transpose --tempo
                set skip 1
            case '-*' '/[mMnNpP]*'
            case '*'
                test $seen -eq 1; and echo $token
        end
    end
end

function __tunx_argument_count
    test (count (__tunx_arguments)) -eq $argv[1]
end

# Files under the word typed with one of the given extensions, in any case, and folders.
function __tunx_files
    set -l pattern '\.('(string join '|' -- $argv)')$'
    set -l token (commandline -ct)
    for name in $token*
        if test -d $name
            echo $name/
        else if string match -qri -- $pattern $name
            echo $name
        end
    end
end

# An output file: the input's base name (or the word typed) with each extension.
function __tunx_output
    set -l token (commandline -ct)
    set -l stem (string replace -r '\.[^./]*$' '' -- $token)
    if test -z "$token"
        set stem (string replace -r '\.[^./]*$' '' -- (basename -- (__tunx_arguments)[1]))
    end
    for extension in $argv
        echo $stem.$extension
    end
    __fish_complete_directories $token
end

# The devices the program lists, one a line, without the mark of the default one: a "*" or
# ">" in front, or "(default)", "[default]" or "*" after the name.
function __tunx_devices
    set -l program (commandline -opc)[1]
    command $program --list-devices 2>/dev/null | while read -l line
        set line (string trim -- $line)
        set line (string replace -r '^[*>]\s*' '' -- $line)
        set line (string replace -r '\s*(\*|\(default\)|\[default\])$' '' -- $line)
        set line (string trim -- $line)
        test -n "$line"; and echo $line
    end
end

complete -c tunx -f

# The player and the choice of a mode.
complete -c tunx -n 'not __tunx_mode' -a '/M' -d 'monochrome'
complete -c tunx -n 'not __tunx_mode' -a '/N' -d 'note trace on'
complete -c tunx -n 'not __tunx_mode' -a '/P=' -d 'search path'
complete -c tunx -n 'not __tunx_mode; and string match -qi -- "/P=*" (commandline -ct)' \
    -a '(string sub -l 3 -- (commandline -ct))(__fish_complete_directories (string sub -s 4 -- (commandline -ct)) | string replace -r "\t.*" "")'
complete -c tunx -n 'not __tunx_mode' -l check -d 'tell what in each song will not play as written'
complete -c tunx -n 'not __tunx_mode' -l render -d "write a song's sound to a file"
complete -c tunx -n 'not __tunx_mode' -l play -d 'play songs without the screen'
complete -c tunx -n 'not __tunx_mode' -l list -d 'list song files'
complete -c tunx -n 'not __tunx_mode' -l list-devices -d 'list the sound devices'
complete -c tunx -n 'not __tunx_mode' -l import -d 'make a song from another format'
complete -c tunx -n 'not __tunx_mode' -l export -d 'write a song in another format'
complete -c tunx -n 'not __tunx_mode' -l watch -d 'play a song again each time it is saved'
complete -c tunx -s C -l directory -x -a '(__fish_complete_directories)' \
    -d 'start in this folder, drive C: (tunx -C /usr/share/tunx/songs)'
complete -c tunx -n 'not __tunx_mode' -s h -l help -d 'print the usage'
complete -c tunx -n 'not __tunx_mode' -l version -d 'print the version'

complete -c tunx -n 'not __tunx_mode; or __tunx_in_mode play render watch' -l volume -x -d 'the volume (0 to 100)'
complete -c tunx -n 'not __tunx_mode; or __tunx_in_mode play watch' -l audio-device -x -a '(__tunx_devices)' \
    -d 'the sound device'

complete -c tunx -n '__tunx_in_mode check play' -a '(__tunx_files tn)'
complete -c tunx -n '__tunx_in_mode play' -l repeat -d 'play the songs until Esc'
complete -c tunx -n '__tunx_in_mode play' -l trace -d 'a line for every note'
complete -c tunx -n '__tunx_in_mode play' -s q -l quiet -d 'no status line'

complete -c tunx -n '__tunx_in_mode render' -l rate -x -a '8000 11025 22050 44100 48000 96000 192000' \
    -d 'the sample rate'
complete -c tunx -n '__tunx_in_mode render export; and __tunx_argument_count 0' -a '(__tunx_files tn)'
complete -c tunx -n '__tunx_in_mode render; and __tunx_argument_count 1' -a '(__tunx_output wav flac ogg) -'
complete -c tunx -n '__tunx_in_mode export; and __tunx_argument_count 1' -a '(__tunx_output mid grub sh)'
complete -c tunx -n '__tunx_in_mode render' -l format -x -a 'wav flac ogg' -d 'the format of an OUT with no extension'
complete -c tunx -n '__tunx_in_mode export' -l format -x -a 'mid grub sh' -d 'the format of an OUT with no extension'

complete -c tunx -n '__tunx_in_mode list' -l long -d 'every detail of each file'
complete -c tunx -n '__tunx_in_mode list; and __tunx_argument_count 0' -a '(__fish_complete_directories)'

complete -c tunx -n '__tunx_in_mode import' -l from -x -a 'rtttl midi grub beep tn mml abc' -d 'the input format'
complete -c tunx -n '__tunx_in_mode import' -l track -x -d 'the MIDI track'
complete -c tunx -n '__tunx_in_mode import' -l channel -x -d 'the MIDI channel'
complete -c tunx -n '__tunx_in_mode import' -l voice -x -d 'the ABC voice'
complete -c tunx -n '__tunx_in_mode import' -l list-tracks -d 'list the tracks of a MIDI file'
complete -c tunx -n '__tunx_in_mode import' -l split -d 'a song for each track'
complete -c tunx -n '__tunx_in_mode import export' -l transpose -x -d 'semitones to move every pitch'
complete -c tunx -n '__tunx_in_mode import export' -l tempo -x -d 'percent of the tempo'
complete -c tunx -n '__tunx_in_mode import; and __tunx_argument_count 0' -a '(__tunx_files rtttl txt mid midi grub sh tn mml abc)'
complete -c tunx -n '__tunx_in_mode import; and __tunx_argument_count 1' -a '(__tunx_output TN)'

complete -c tunx -n '__tunx_in_mode watch' -l from-start -d 'replay a saved song from its first line'
complete -c tunx -n '__tunx_in_mode watch' -l from -x -a 'rtttl midi grub beep tn mml abc' -d 'the input format'
complete -c tunx -n '__tunx_in_mode watch' -l track -x -d 'the track'
complete -c tunx -n '__tunx_in_mode watch; and __tunx_argument_count 0' -a '(__tunx_files tn rtttl txt mid midi grub sh mml abc)'
