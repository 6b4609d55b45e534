#!/usr/bin/env bash
# Sets everything up, builds, and runs the daemon's main job on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh build/release
