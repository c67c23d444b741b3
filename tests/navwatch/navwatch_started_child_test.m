% A process started with system() while navwatch listens inherits neither its socket nor
% its group membership: after STOP nothing holds port 55555, and START works again at once
% while that process still runs.
if ~inside_isolated_network()
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
m.load = @() navwatch(99);  % an unknown code: loads the module and does nothing else
m.start = @() navwatch(1);
m.stop = @() navwatch(0);
m.restart = @() navwatch(1);
m.port = 55555;
m.sender = sprintf('%s --rate 100 --count 500', fullfile(getenv('BUILD_DIR'), 'tools', 'imusim'));
check_started_child('navwatch', m);
clear navwatch;
