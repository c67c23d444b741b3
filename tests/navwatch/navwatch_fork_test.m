% A child forked from Octave with navwatch loaded inherits no duty: it never joins the
% listener (a thread the child does not have), so its exit is prompt and clean at load,
% while acquiring and after STOP.
if ~inside_isolated_network()
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'imusim');
check_fork_children('navwatch', @(code) navwatch(code), sprintf('%s --rate 100 --count 500', sim));
clear navwatch;
