% A few START/STOP cycles in every listener state and a clear while the listener runs: no
% descriptor, thread or memory left behind, and STOP prompt in every state. make soak runs
% the same cycles a hundred times (tests/soak/navwatch_soak.m).
if ~inside_isolated_network()
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
require_rows_held('navwatch', navwatch_lifecycle(6, 4));
