% A session as a MATLAB user has it: navwatch fed by the IMU simulator. Records arrive
% into a struct; when the unit goes quiet TIME says 1 and then 2 at the 5000th call; STOP
% returns promptly; structs TIME cannot fill are refused; clear while the listener runs
% ends it.
1;  % a script file, with the helpers below

function [status, record] = timeCall(s)
  [status, record] = navwatch(2, s);
end

function check_record(r)
  % Record i of the simulator's ramp: every value follows from startticks = i.
  i = double(r.startticks);
  check(isa(r.hasFix, 'uint8') && isa(r.gpstime, 'uint64') && isa(r.ypr0, 'single') && isa(r.lle2, 'single'), ...
        'classes of the record''s fields');
  check(r.hasFix == mod(i, 2) && r.isStable == mod(floor(i / 2), 2), 'flags of record %d', i);
  check(r.gpstime == uint64(1400000000000) + uint64(100 * i), 'gpstime of record %d', i);
  check(r.systimenanos == uint64(1700000000000000000) + uint64(10000000) * r.startticks, 'systimenanos of record %d', i);
  check(r.ypr0 == single(mod(i, 1440) / 4) && r.lle2 == single(100 + mod(i, 100) / 2), 'floats of record %d', i);
end

function n = receive_records(s, wanted, limit)
  % TIME every 2 ms (far from a time-out) until `wanted` records have come or `limit` s pass.
  n = 0; last = -1; started = tic;
  while n < wanted && toc(started) < limit
    [status, r] = timeCall(s);
    if status == 0
      check_record(r);
      check(double(r.startticks) > last, 'records in order');
      last = double(r.startticks);
      n = n + 1;
    else
      check(status == 1 && isequal(r, s), 'nothing new: status 1 and the struct as given');
    end
    pause(0.002);
  end
end

[~, links] = system('ip -o link show');
names = regexp(links, '^\d+:\s*([^:@\s]+)', 'tokens', 'lineanchors');
if numel(names) ~= 1 || ~strcmp(names{1}{1}, 'lo')
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end

addpath(fullfile(getenv('BUILD_DIR'), 'mex'));
STOP = 0; START = 1; TIME = 2;
fields = {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', 'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'};
s = cell2struct(num2cell(zeros(1, 11)), fields, 2);

navwatch(TIME, s);  % no listener yet: nothing assigned, no error

% The simulator sends 100 records/s without a pause until it is killed; bounded (5 minutes
% of records), so it never outlives the test. The unit goes quiet when the test kills it.
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'imusim');
simulate = sprintf('exec %s --rate 100 --count 30000', sim);
pid = system(simulate, false, 'async');
try
  navwatch(START);
  check(receive_records(s, 20, 60) == 20, 'records from the simulator');

  % Structs TIME cannot fill, and calls that lack what TIME needs.
  expect_error(@() timeCall(rmfield(s, 'lle2')), 'navwatch:tooFewFields');
  expect_error(@() timeCall(s([])), 'navwatch:emptyStruct');
  expect_error(@() timeCall(5), 'navwatch:wrongClass');
  expect_error(@() navwatch(TIME, s), 'navwatch:argumentIndex');  % one output only
  expect_error(@() navwatch(TIME), 'navwatch:argumentIndex');

  % A twelfth field is kept.
  t = s; t.extra = 'kept';
  started = tic;
  do
    [status, r] = timeCall(t);
  until status == 0 || toc(started) > 60
  check(status == 0 && strcmp(r.extra, 'kept'), 'the twelfth field keeps its value');

  % The unit goes quiet: after the last report, calls 1 to 4999 say 1 and call 5000 says 2.
  % The time-out counts calls, not seconds, so the check holds however slow a call is; a
  % record still on its way when the simulator ends restarts the count, as it restarts the
  % module's. Bounded by a number of calls, far above what the last records can cost.
  kill(pid, 15);
  waitpid(pid);
  pid = -1;
  inRow = 0; calls = 0;
  do
    status = timeCall(s);
    calls = calls + 1;
    if status == 0
      inRow = 0;
    else
      inRow = inRow + 1;
      check(status == (1 + (inRow == 5000)), 'call %d in a row without a record returned %d', inRow, status);
    end
  until status == 2 || calls == 100000
  check(status == 2 && inRow == 5000, 'status 1 and then 2 at the 5000th call while the unit is quiet');

  started = tic;
  navwatch(STOP);
  check(toc(started) < 2, 'STOP took %.2f s', toc(started));
  navwatch(TIME, s);  % no listener: nothing assigned

  % Started again, it receives once the simulator sends again; clear ends the listener.
  pid = system(simulate, false, 'async');
  navwatch(START);
  check(receive_records(s, 5, 60) == 5, 'records after a new START');
  started = tic;
  clear navwatch;
  check(toc(started) < 2, 'clear navwatch took %.2f s', toc(started));

  navwatch(START);  % loaded afresh: the socket of the cleared module is gone
  check(receive_records(s, 3, 60) == 3, 'records after clear and a new START');
  navwatch(STOP);
catch err
  if pid > 0
    kill(pid, 15);
    waitpid(pid);
  end
  rethrow(err);
end
kill(pid, 15);
waitpid(pid);
