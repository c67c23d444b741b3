% A process started with system() while the packet build acquires inherits neither its
% socket nor its group membership: after STOP nothing holds port 13251, and START works
% again at once while that process still runs.
if ~inside_isolated_network()
  printf('SKIPPED: the packet build joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
m.load = @() pulsetap(99);  % an unknown code: loads the module and does nothing else
m.start = @() pulsetap(1);
m.stop = @() pulsetap(0);
m.restart = @() pulsetap(1);
m.port = 13251;
m.sender = sprintf('%s --rate 1000 --count 5000', fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim'));
check_started_child('pulsetap (packet build)', m);
clear pulsetap;
