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

% Every command in a child forked while acquiring raises pulsetap:forkedChild, touching no
% queue block and joining no thread; the parent goes on as before.
commands = {
  'STOP',               @() pulsetap(0)
  'START',              @() pulsetap(1)
  'INIT_PRI_UAS',       @() call_with_outputs(2, @pulsetap, 2, zeros(6928, 1))
  'GET_UAS_CIP',        @() call_with_outputs(6, @pulsetap, 3, zeros(6928, 160, 'int16'))
  'INIT_PRI_WX',        @() call_with_outputs(2, @pulsetap, 4, zeros(6928, 1))
  'GET_WX_CIP',         @() call_with_outputs(2, @pulsetap, 5, zeros(207840, 1, 'int16'))
  'SET_LISTENING_ADDR', @() pulsetap(6, '224.0.0.10')
  'START_FILE_WX',      @() pulsetap(9)
  'DEBUG',              @() pulsetap(8)
  'an unknown code',    @() pulsetap(99)
};
% The sender sends until the check ends it, bounded by ctest's limit for a case (900 s):
% however slowly the forks go, the parent's last request still finds data.
check_forked_commands('pulsetap', @(code) pulsetap(code), sprintf('%s --rate 1000 --count 900000', sim), ...
                      commands, @() call_with_outputs(2, @pulsetap, 2, zeros(6928, 1)));
clear pulsetap;
