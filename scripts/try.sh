#!/usr/bin/env bash
# try.sh [--radar[=ARGS]] [--imu[=ARGS]] [--stream[=ARGS]] [--build DIR] [-- COMMAND [ARGS...]]
# (installed as pulsetap-try: the same, with the installed modules and simulators)
# Opens a shell (or runs COMMAND) inside a private network namespace with the chosen
# simulators running in the background, and stops them when the shell exits: nothing
# is left running behind it, and no datagram leaves this machine.
#
#   scripts/try.sh --radar --imu          radarsim --rate 3000 --echoes, imusim --rate 100
#   scripts/try.sh --stream               streamsim --rate 1000 (UAS mode) to 127.0.0.1:13251
#   scripts/try.sh --radar='--rate 500'   a simulator with arguments of your own
#   scripts/try.sh --radar -- octave-cli  Octave straight away instead of a shell
#   pulsetap-try --stream                 the same from the install tree or the .deb
#
# Each simulator's output goes to a log that is shown when it is stopped. Inside, the
# prompt starts with "(try)", and octave-cli finds the modules after the addpath lines
# that are printed. Simulators are stopped with SIGTERM (SIGKILL after 5 s) when the shell
# or COMMAND ends, also when this script is killed (they get SIGTERM when it dies).
set -u
self=$(readlink -f "$0")
here=$(dirname "$self")
# In the source tree this is scripts/try.sh beside its helpers, with the simulators in
# build/tools and the modules in build/mex. Installed, it is PREFIX/bin/pulsetap-try:
# helpers in PREFIX/share/pulsetap/scripts, simulators beside it, modules in PREFIX/lib/pulsetap.
if [ -f "$here/run-isolated.sh" ]; then
  installed=0
  helpers=$here
  build=$(dirname "$here")/build
else
  installed=1
  prefix=$(dirname "$here")
  helpers=$prefix/share/pulsetap/scripts
  tools=$prefix/bin
fi
sims=()
all_args=("$@")

usage() {
  sed -n '2,17p' "$self" | sed 's/^# \{0,1\}//'
  exit "$1"
}

while [ $# -gt 0 ]; do
  case $1 in
    --radar) sims+=("radarsim --rate 3000 --echoes"); shift ;;
    --radar=*) sims+=("radarsim ${1#--radar=}"); shift ;;
    --imu) sims+=("imusim --rate 100"); shift ;;
    --imu=*) sims+=("imusim ${1#--imu=}"); shift ;;
    --stream) sims+=("streamsim --rate 1000"); shift ;;
    --stream=*) sims+=("streamsim ${1#--stream=}"); shift ;;
    --build)
      [ $installed = 0 ] || { echo "try: --build is for the source tree; this is the installed pulsetap-try" >&2; exit 2; }
      build=$(cd "$2" && pwd) || exit 2; shift 2 ;;
    -h|--help) usage 0 ;;
    --) shift; break ;;
    *) echo "try: unknown option $1" >&2; usage 2 ;;
  esac
done

if [ $installed = 0 ]; then
  tools=$build/tools
  mex=$build/mex
  paths="addpath('$mex'); addpath('$mex/packet')   (or .../mex/stream)"
else
  mex=$prefix/lib/pulsetap
  paths="addpath('$mex'); addpath('$mex/packet')   (or .../stream); addpath('$prefix/share/pulsetap/examples')"
fi

if [ "${TRY_IN_NAMESPACE:-}" != 1 ]; then
  for sim in "${sims[@]}"; do
    program=$tools/${sim%% *}
    if [ ! -x "$program" ]; then
      echo "try: $program is missing; build first (make)" >&2
      exit 1
    fi
  done
  # This script again, inside the namespace, with the same arguments.
  exec "$helpers/run-isolated.sh" env TRY_IN_NAMESPACE=1 "$self" "${all_args[@]}"
fi

# The simulators die with with-simulators.sh even if it is killed outright (SIGKILL leaves
# it no time for its own clean-up): the kernel sends them SIGTERM when their parent ends.
deathsig=()
if command -v setpriv > /dev/null && setpriv --pdeathsig TERM true 2> /dev/null; then
  deathsig=(setpriv --pdeathsig TERM)
fi
sim_args=()
echo "try: a private network namespace (only lo, multicast on); nothing sent here leaves the machine"
for sim in "${sims[@]}"; do
  echo "try: running $tools/$sim"
  sim_args+=(--sim "${deathsig[*]} $tools/$sim")
done
echo "try: in Octave: $paths"
echo "try: then e.g. pulsetap('START'); [s, pri] = pulsetap('INIT_PRI_UAS', zeros(6928, 1)); pulsetap('STOP')"
echo "try: the queue grows while you sit at the prompt: pulsetap('DEBUG') says secondsBehind; pulsetap('SKIP_TO_LIVE') drops the backlog"
if [ $# -eq 0 ]; then
  echo "try: the simulators stop when this shell exits (exit or Ctrl-D)"
  rc=$(mktemp)
  # The user's own bash start-up, then a prompt that says where one is.
  printf '[ -f ~/.bashrc ] && . ~/.bashrc\nPS1="(try) ${PS1:-\\$ }"\n' > "$rc"
  set -- bash --rcfile "$rc" -i
fi
"$helpers/with-simulators.sh" "${sim_args[@]}" -- "$@"
status=$?
[ -n "${rc:-}" ] && rm -f "$rc"
echo "try: simulators stopped"
exit $status
