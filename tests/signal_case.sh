#!/bin/sh
# Ends a program with a signal while it writes, as a user meets it, and checks what is left:
#   signal_case.sh MODE SIGNAL FOLDER "KEPT FILES" PROGRAM ARGS...
# MODE xfsz: run under a file-size limit of one block, which the outputs exceed.
# MODE hup:  FOLDER/wait.fifo is made; the program opens it as an output after its first one and
#            waits there for a reader, with a temporary on disk; it is then sent SIGHUP.
# The program must end by SIGNAL (a name, as `kill -l` gives it), leave no temporary in FOLDER
# and leave every KEPT file as it was (by SHA-256). A kept file given as SOURCE>FILE is first
# copied from SOURCE, so the run works on a copy.
set -u
mode=$1 expected=$2 folder=$3
shift 3
# What an earlier run left is not this run's.
rm -rf "$folder"
mkdir -p "$folder"
kept=""
for entry in $1; do
    case $entry in
    *'>'*)
        cp "${entry%%>*}" "${entry#*>}" || exit 1
        kept="$kept ${entry#*>}"
        ;;
    *) kept="$kept $entry" ;;
    esac
done
shift

sums() {
    for file in $kept; do
        sha256sum "$file" || exit 1
    done
}
leftovers() {
    ls -A "$folder" | grep -E '^\..*\.(tmp|old)$'
}

before=$(sums)
case $mode in
xfsz)
    # The limit is the shell's: its children inherit it, this script's own files do not need it.
    (ulimit -c 0; ulimit -f 1; exec "$@") 2>"$folder/stderr"
    status=$?
    ;;
hup)
    rm -f "$folder/wait.fifo"
    mkfifo "$folder/wait.fifo" || exit 1
    "$@" 2>"$folder/stderr" &
    pid=$!
    # The first output's temporary is there once the program waits on the FIFO.
    tries=0
    while [ -z "$(ls -A "$folder" | grep -E '^\..*\.tmp$')" ]; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 6000 ]; then
            echo "the program never waited with a temporary on disk"
            kill -KILL "$pid" 2>/dev/null
            cat "$folder/stderr"
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.01
    done
    kill -HUP "$pid"
    wait "$pid"
    status=$?
    rm -f "$folder/wait.fifo"
    ;;
*)
    echo "unknown mode $mode"
    exit 1
    ;;
esac

failed=0
if [ "$status" -le 128 ] || [ "$(kill -l "$status")" != "$expected" ]; then
    echo "exit status $status, not the signal $expected"
    failed=1
fi
left=$(leftovers)
if [ -n "$left" ]; then
    echo "left in $folder: $left"
    failed=1
fi
after=$(sums)
if [ "$before" != "$after" ]; then
    echo "an earlier file changed:"
    echo "before: $before"
    echo "after:  $after"
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "stderr:"
    cat "$folder/stderr"
fi
exit $failed
