#!/bin/sh
# Renders the manual page and fails on any warning from the formatter.
# Needs the Debian packages man-db and groff-base.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
page="$here/doc/tav.1"

if ! command -v man >/dev/null 2>&1; then
  echo "check-man: man is missing (Debian packages: man-db groff-base)" >&2
  exit 1
fi
[ -f "$page" ] || { echo "check-man: $page is missing" >&2; exit 1; }

warnings=$(mktemp "${TMPDIR:-/tmp}/tav-man.XXXXXX")
trap 'rm -f "$warnings"' EXIT INT TERM

# man exits 0 even when troff warns, so the verdict is what reaches stderr.
status=0
for width in 80 132; do
  if ! MANWIDTH=$width man --warnings -l "$page" >/dev/null 2>"$warnings"; then
    echo "check-man: man failed on $page (width $width)" >&2
    status=1
  fi
  if [ -s "$warnings" ]; then
    echo "check-man: warnings from $page (width $width):" >&2
    cat "$warnings" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-man: doc/tav.1 renders without warnings"
exit "$status"
