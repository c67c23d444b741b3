% The packet build in Octave by command name: each name does what its code does, in any
% case; an unknown name is an error listing the names. Then a session by name that falls
% behind live, sees it in DEBUG's secondsBehind and gets back with SKIP_TO_LIVE; and one
% that falls so far behind that collection halts, takes what was queued, is told why
% nothing more comes, and collects again with SKIP_TO_LIVE.
if ~inside_isolated_network()
  printf('SKIPPED: multicast needs the private network namespace of scripts/run-isolated.sh\n');
  return;
end
1;  % a script file, with the helper below

function outcome = outcome_of(command, args, nargout_wanted)
  % What one call gives: its outputs, or the identifier of its error.
  try
    outs = cell(1, nargout_wanted);
    [outs{:}] = pulsetap(command, args{:});
    outcome = outs;
  catch err
    outcome = err.identifier;
  end
end

addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'radarsim'));
radarsim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
P = 13856;

% Stopped (before any START): each name against its code with the same inputs, answered
% the same way (outputs, or the same error).
table = {
  %  name                  code  inputs                          nargout
  'INIT_PRI_UAS',          2,    {ones(6928, 1)},                2
  'init_pri_uas',          2,    {ones(10, 1)},                  2
  'GET_UAS_CIP',           3,    {zeros(10, 1, 'int16')},        0
  'Get_Uas_Cip',           3,    {zeros(6928, 160, 'int16')},    0
  'INIT_PRI_WX',           4,    {ones(6928, 1)},                0
  'GET_WX_CIP',            5,    {zeros(207840, 1, 'int16')},    0
  'set_listening_addr',    6,    {5},                            0
  'START_FILE',            7,    {},                             0
  'debug',                 8,    {},                             1
};
for k = 1:size(table, 1)
  [name, code, args, n] = table{k, :};
  byName = outcome_of(name, args, n);
  byCode = outcome_of(code, args, n);
  check(isequaln(byName, byCode), '%s answers as %d does', name, code);  % NaN before START
end
msg = expect_error(@() pulsetap('fetch'), 'pulsetap:unknownCommand');
check(~isempty(strfind(msg, ['STOP, START, INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP, ' ...
                             'SET_LISTENING_ADDR, START_FILE, DEBUG, START_FILE_WX, SKIP_TO_LIVE'])), ...
      'the message lists the names: %s', msg);
expect_error(@() pulsetap(2^32), 'pulsetap:badArgument');  % no number reaches a name-only command

pulsetap('Start');  % on 224.0.0.10:13251
sent = tic;
sim = start_process(sprintf('%s --count 200 --rate 5000 --first-seq 0 > /dev/null', radarsim));
[~, simStatus] = waitpid(sim);
check(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0, 'radarsim ended with status %d', simStatus);
queuedBy = tic;
pause(0.5);  % the backlog ages while the script does something else
atLeast = toc(queuedBy);
s = pulsetap('DEBUG');
atMost = toc(sent);
check(s.queueLevel == 200, 'queue holds the 200 packets: %g', s.queueLevel);
check(s.secondsBehind >= atLeast && s.secondsBehind <= atMost, ...
      'secondsBehind %g s, between %g and %g', s.secondsBehind, atLeast, atMost);

pulsetap('skip_to_live');
s = pulsetap('DEBUG');
check(s.droppedSkipped == 200 && s.queueLevel == 0 && s.secondsBehind == 0, ...
      'after the skip: droppedSkipped %g, queueLevel %g, secondsBehind %g', s.droppedSkipped, s.queueLevel, ...
      s.secondsBehind);
check(s.droppedQueueFull == 0 && s.datagramsAccepted == 200, 'the skip is no other drop');

% Live again: the first INIT_PRI_UAS warms up on packets 1000..1020, the CIP is 1021..1100.
sim = start_process(sprintf('%s --count 200 --rate 5000 --first-seq 1000 > /dev/null', radarsim));
[st, pri] = pulsetap('INIT_PRI_UAS', zeros(6928, 1));
check(st == 1 && isequal(pri, double(radar_expected_samples(1020, 0, 6928))), 'PRI after the skip');
[st, cip, ~, ~, ~, ~] = pulsetap('GET_UAS_CIP', zeros(6928, 160, 'int16'));
check(st == 1 && isequal(cip(:), radar_expected_samples(1021, 0, 80 * P)), 'CIP of packets after the skip only');
waitpid(sim);
pulsetap('stop');

% A bound of a few CIPs, filled while the script does something else: collection halts.
setenv('PULSETAP_MAX_BACKLOG_MB', '8');
unwind_protect
  pulsetap('start');
unwind_protect_cleanup
  unsetenv('PULSETAP_MAX_BACKLOG_MB');
end_unwind_protect
s = pulsetap('DEBUG');
capacity = s.queueCapacity;
check(s.collecting == 1 && capacity >= 160, 'collecting, a bound of %g packets', capacity);
sim = start_process(sprintf('%s --count %d --rate 5000 --first-seq 0 > /dev/null', radarsim, capacity + 20));
waitpid(sim);
waited = tic;
s = pulsetap('DEBUG');
while s.collecting == 1 && toc(waited) < 30  % a loaded machine's listener may lag the sender
  pause(0.05);
  s = pulsetap('DEBUG');
end
check(s.collecting == 0 && s.droppedQueueFull == 1 && s.queueLevel == capacity, ...
      'halted: collecting %g, droppedQueueFull %g, queueLevel %g', s.collecting, s.droppedQueueFull, s.queueLevel);
for k = 0:floor(capacity / 80) - 1
  [st, cip, ~, ~, ~, ~] = pulsetap('GET_UAS_CIP', zeros(6928, 160, 'int16'));
  check(st == 1 && isequal(cip(:), radar_expected_samples(80 * k, 0, 80 * P)), 'queued CIP %d in order', k);
end
if mod(capacity, 80) ~= 0
  [st, ~, ~, ~, ~, ~] = pulsetap('GET_UAS_CIP', zeros(6928, 160, 'int16'));
  check(st == 0, 'the last queued packets are no whole CIP: status %d', st);
end
msg = expect_error(@() call_with_outputs(6, @pulsetap, 'GET_UAS_CIP', zeros(6928, 160, 'int16')), 'pulsetap:halted');
check(~isempty(strfind(msg, sprintf('the queue was full at %d packets', capacity))) && ...
      ~isempty(strfind(msg, 'SKIP_TO_LIVE')), 'why and what to do: %s', msg);
pulsetap('SKIP_TO_LIVE');
s = pulsetap('DEBUG');
check(s.collecting == 1, 'collecting again after the skip');
sim = start_process(sprintf('%s --count 100 --rate 5000 --first-seq 5000 > /dev/null', radarsim));
[st, cip, ~, ~, ~, ~] = pulsetap('GET_UAS_CIP', zeros(6928, 160, 'int16'));
check(st == 1 && isequal(cip(:), radar_expected_samples(5000, 0, 80 * P)), 'a CIP of packets after the skip');
waitpid(sim);
s = pulsetap('DEBUG');
check(s.datagramsReceived == s.datagramsAccepted + s.droppedLength + s.droppedQueueFull + s.droppedNoMemory, ...
      'every datagram counted once: %g received', s.datagramsReceived);
pulsetap('stop');
clear pulsetap;
