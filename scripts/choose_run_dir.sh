# Sourced by scripts/test.sh: chooses where the run's directory goes.
#
# The run's directory holds the TMPDIR of everything the test command
# starts, and tests run programs as another user from copies they put
# there (tests/support/program_copy.h). That user reaches them only when
# every directory above lets others search it, which a TMPDIR inside a home
# directory (mode 0700) does not. So the directory goes under the first of
# the candidates that others can reach and the command can write; the
# ctest case choose_run_dir runs the choice.

# The first directory of path $1 (absolute, its links resolved), from the
# root down, that others may not search, with its mode; nothing when they
# may search them all.
closed_to_others() {
  local way=$1 ways=() mode
  while :; do
    ways=("$way" "${ways[@]}")
    [ "$way" = / ] && break
    way=$(dirname "$way")
  done
  for way in "${ways[@]}"; do
    mode=$(stat -c %a "$way") || return
    if [ $((8#$mode & 1)) -eq 0 ]; then
      echo "$way (mode $(printf '%04o' "$((8#$mode))"))"
      return
    fi
  done
}

# choose_run_dir <name of the first candidate> <candidate>...
# Sets run_dir to a new directory (mktemp -d) under the first candidate
# that others can reach and the command can write, a candidate named again
# (through a link, say) tried once. When that is not the first candidate,
# one line says why, naming the first by the name given; when there is
# none, one line says so with every candidate's reason, and the directory
# goes under the first candidate all the same. Fails only when that cannot
# be made either.
choose_run_dir() {
  local given_name=$1 given=$2 candidate resolved closed why moved_why=
  local -A tried=()
  local unreachable=()
  shift
  run_dir=
  for candidate in "$@"; do
    if ! resolved=$(realpath -e "$candidate" 2>/dev/null); then
      why="$candidate is missing"
    elif [ -n "${tried[$resolved]:-}" ]; then
      continue
    elif closed=$(closed_to_others "$resolved") && [ -n "$closed" ]; then
      why="others cannot search $closed"
      moved_why=${moved_why:-"$why, and the tests run programs as another user from it"}
    elif run_dir=$(mktemp -d -p "$resolved" tarnwick_test.XXXXXX 2>/dev/null); then
      break
    else
      why="$candidate is not writable"
    fi
    tried[${resolved:-$candidate}]=1
    unreachable+=("$why")
    moved_why=${moved_why:-$why}
  done
  if [ -z "$run_dir" ]; then
    echo "test: the tests that run programs as another user will fail: no temporary directory that others can reach: $(IFS=';' && echo "${unreachable[*]}" | sed 's/;/; /g')"
    run_dir=$(mktemp -d -p "$given" tarnwick_test.XXXXXX) || return 1
  elif [ -n "$moved_why" ]; then
    echo "test: the run's directory is $run_dir, not under $given_name: $moved_why"
  fi
}
