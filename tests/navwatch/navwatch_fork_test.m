% A child forked from Octave with navwatch loaded inherits no duty: it never joins the
% listener (a thread the child does not have), so its exit is prompt and clean at load,
% while acquiring and after STOP.
if ~inside_isolated_network()
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'imusim');
check_fork_children('navwatch', @(code) navwatch(code), sprintf('%s --rate 100 --count 500', sim));

% Every command in a child forked while acquiring raises navwatch:forkedChild, joining no
% thread; the parent goes on as before.
fields = {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', 'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'};
rec = cell2struct(num2cell(zeros(1, 11)), fields, 2);
commands = {
  'STOP',            @() navwatch(0)
  'START',           @() navwatch(1)
  'TIME',            @() call_with_outputs(2, @navwatch, 2, rec)
  'an unknown code', @() navwatch(99)
};
% TIME after the restart answers 0 (a record came) or 1 (nothing new yet): either is 1 here.
% The sender sends until the check ends it, bounded by ctest's limit for a case (900 s):
% however slowly the forks go, the parent's last request still finds data.
check_forked_commands('navwatch', @(code) navwatch(code), sprintf('%s --rate 100 --count 90000', sim), commands, ...
                      @() double(call_with_outputs(2, @navwatch, 2, rec) <= 1));
clear navwatch;
