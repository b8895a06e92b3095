#!/usr/bin/env bash
# Builds the page assets that come from npm packages (tools/node_modules):
#   assets.sh regenerate        writes tailwind.css and copies idiomorph.js here
#   assets.sh check <work dir>  builds them into <work dir> and fails when the committed ones differ
# The stylesheet is built with the Tailwind CSS CLI from tailwind.input.css, which scans the view
# code for class names.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
modules=$here/../../tools/node_modules
if [[ ! -x $modules/.bin/tailwindcss || ! -f $modules/idiomorph/dist/idiomorph.js ]]; then
  echo "tools/node_modules is missing: run scripts/setup" >&2
  exit 77
fi

build() {  # <output dir>
  "$modules/.bin/tailwindcss" -i "$here/tailwind.input.css" -o "$1/tailwind.css" --minify 2>/dev/null
  cp "$modules/idiomorph/dist/idiomorph.js" "$1/idiomorph.js"
  cp "$modules/idiomorph/LICENSE" "$1/idiomorph.LICENSE"
}

case ${1:-} in
  regenerate)
    build "$here"
    ;;
  check)
    work=${2:?work dir}
    mkdir -p "$work"
    build "$work"
    status=0
    for f in tailwind.css idiomorph.js idiomorph.LICENSE; do
      if ! cmp -s "$work/$f" "$here/$f"; then
        echo "kq-web/assets/$f is stale: run kq-web/assets/assets.sh regenerate (or build kq_web_assets)" >&2
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "usage: $0 regenerate | check <work dir>" >&2
    exit 2
    ;;
esac
