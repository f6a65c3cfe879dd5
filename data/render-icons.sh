#!/usr/bin/env bash
# Renders the PNG icons from halumo.svg; run after changing the SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert --width "$size" --height "$size" halumo.svg --output "halumo-$size.png"
done
