% make soak, navwatch block: 100 START/STOP cycles with the IMU simulator sending in some and
% silent in others, a clear while running every 10th; prints its rows for scripts/soak.sh.
addpath(fullfile(getenv('REPO_DIR'), 'tests', 'navwatch'));
if ~inside_isolated_network()
  error('soak:notIsolated', 'navwatch joins multicast: run this through scripts/run-isolated.sh');
end
print_lifecycle_rows('navwatch', navwatch_lifecycle(100, 10));
