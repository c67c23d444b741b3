% A child forked from Octave with the packet build loaded inherits no duty: it never joins
% the collector's listener (a thread the child does not have), so its exit is prompt and
% clean at load, while acquiring and after STOP.
if ~inside_isolated_network()
  printf('SKIPPED: the packet build joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
check_fork_children('pulsetap (packet build)', @(code) pulsetap(code), sprintf('%s --rate 1000 --count 5000', sim));
clear pulsetap;
