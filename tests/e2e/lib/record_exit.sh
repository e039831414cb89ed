#!/usr/bin/env bash
# Stands in for the program when WebDriver launches it, so a test can see how it ended:
# record_exit.sh <status file> <program> <args...> writes "<pid> <exit status>" when it ends.
status_file=$1
shift
"$@" &
pid=$!
wait $pid
status=$?
echo "$pid $status" >"$status_file.tmp" && mv "$status_file.tmp" "$status_file"
exit $status
