#!/usr/bin/env bash
# Stands in for the program when WebKitWebDriver launches it: the README's run command instead.
exec bash "$(dirname "$0")/../../scripts/run.sh" "$@"
