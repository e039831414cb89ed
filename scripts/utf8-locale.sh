# Sourced by the test scripts: gives the browsers and programs they start a UTF-8 locale unless
# the environment already has one. Without it Chromium names a download whose name is not plain
# ASCII just "download". C.UTF-8 exists on every Debian system.
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  if [[ -n ${LC_ALL:-} ]]; then export LC_ALL=C.UTF-8; else export LC_CTYPE=C.UTF-8 LANG=C.UTF-8; fi
fi
