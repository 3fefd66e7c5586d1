#!/usr/bin/env bash
# The site values check against the real local service: it runs the shipped
# seed and pages on free ports and every site value and page address the
# client reads is fetched from it (reach_check.py site).
# Usage: site_check.sh <out folder> <source folder>
set -euo pipefail
out=$1
src=$2
shots=/dev/null
source "$src/scripts/lib/e2e-common.sh"
e2e_workdir reach-site
e2e_start_service "$src/service/data/seed.json"
MORVIA_SOURCE_DIR="$src" python3 "$src/scripts/reach/reach_check.py" site "$work/ports"
