% A child forked from Octave with the stream build loaded inherits no duty: it neither
% joins the producer (a thread the child does not have) nor frees the queue (its blocks are
% kept out of children), so its exit is prompt and clean at load, while acquiring and
% after STOP.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23254;
pulsetap(6, '127.0.0.1', port);
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim');
check_fork_children('pulsetap (stream build)', @(code) pulsetap(code), ...
                    sprintf('%s --mode uas --port %d --rate 1000 --count 5000', sim, port));
clear pulsetap;

% Every command in a child forked while acquiring raises pulsetap:forkedChild, touching no
% queue block and joining no thread; the parent goes on as before.
pulsetap(6, '127.0.0.1', port);
commands = {
  'STOP',               @() pulsetap(0)
  'START',              @() pulsetap(1)
  'INIT_PRI_UAS',       @() call_with_outputs(2, @pulsetap, 2, zeros(6672, 1))
  'GET_UAS_CIP',        @() call_with_outputs(2, @pulsetap, 3, zeros(1067520, 1, 'int16'))
  'INIT_PRI_WX',        @() call_with_outputs(2, @pulsetap, 4, zeros(16996, 1))
  'GET_WX_CIP',         @() call_with_outputs(2, @pulsetap, 5, zeros(2039520, 1, 'int16'))
  'SET_LISTENING_ADDR', @() pulsetap(6, '127.0.0.1', port)
  'START_FILE',         @() pulsetap(7)
  'DEBUG',              @() pulsetap(8)
  'an unknown code',    @() pulsetap(99)
};
% The sender sends until the check ends it, bounded by ctest's limit for a case (900 s):
% however slowly the forks go, the parent's last request still finds data.
check_forked_commands('pulsetap', @(code) pulsetap(code), ...
                      sprintf('%s --mode uas --port %d --rate 1000 --count 900000', sim, port), commands, ...
                      @() call_with_outputs(2, @pulsetap, 2, zeros(6672, 1)));
clear pulsetap;
