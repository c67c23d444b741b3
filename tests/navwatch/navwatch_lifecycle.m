function rows = navwatch_lifecycle(cycles, clear_every)
  % rows = navwatch_lifecycle(cycles, clear_every): navwatch through `cycles` START/STOP
  % cycles, the IMU simulator sending in some and silent in others, STOP timed in every
  % listener state, and every clear_every-th cycle ending in `clear navwatch` while the
  % listener runs. Open descriptors, threads and resident memory are read after a warm-up
  % (one cycle of each kind, so the module and Octave have taken what they keep) and after
  % one more silent cycle at the end. Returns the rows for require_rows_held or print_lifecycle_rows. Needs the private
  % network namespace and port 55555 to itself.
  sim = fullfile(getenv('BUILD_DIR'), 'tools', 'imusim');
  fields = {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', 'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'};
  s = cell2struct(num2cell(zeros(1, 11)), fields, 2);
  took = struct('none', [], 'arriving', [], 'silent', [], 'ended', [], 'clear', []);
  missed = 0;

  % Both readings are taken in the same state, module loaded and stopped after a silent
  % cycle, since a loaded module's client keeps its event descriptors between starts.
  for kind = {'arriving', 'ended', 'clear', 'silent'}
    [took, missed] = one_cycle(kind{1}, sim, s, took, missed);
  end
  before = proc_snapshot();
  rotation = {'arriving', 'silent', 'ended'};
  for k = 1:cycles
    kind = rotation{mod(k - 1, numel(rotation)) + 1};
    if mod(k, clear_every) == 0
      kind = 'clear';
    end
    [took, missed] = one_cycle(kind, sim, s, took, missed);
  end
  [took, missed] = one_cycle('silent', sim, s, took, missed);
  after = proc_snapshot();

  limit = 3;
  rows = [lifecycle_row('cycles', sprintf('%d, with 4 before and 1 after', cycles), '', true), ...
          timing_row('STOP, no listener', took.none, limit), ...
          timing_row('STOP, records arriving', took.arriving, limit), ...
          timing_row('STOP, unit silent', took.silent, limit), ...
          timing_row('STOP, listener ended after a time-out', took.ended, limit), ...
          timing_row('clear navwatch, records arriving', took.clear, limit), ...
          lifecycle_row('a record in every sending cycle', sprintf('%d missed', missed), '0 missed', missed == 0), ...
          growth_rows(before, after, struct('fds', 0, 'threads', 0, 'rss_kib', 4096))];
end

function [took, missed] = one_cycle(kind, sim, s, took, missed)
  STOP = 0; START = 1;
  sending = ~strcmp(kind, 'silent');
  pid = 0;
  if sending
    % Bounded, so it never outlives the run: 10 s at 200 records/s.
    pid = start_process(sprintf('%s --rate 200 --count 2000 > /dev/null', sim));
  end
  try
    navwatch(START);  % after a clear this loads the module afresh
    if sending && ~wait_for_record(s, 5)
      missed = missed + 1;
    end
    switch kind
      case 'silent'
        for n = 1:10
          time_status(s);
        end
      case 'ended'
        sockets = open_sockets();
        stop_process(pid); pid = 0;
        % 5000 TIME calls in a row without a record declare the time-out. It counts calls,
        % not time (a sanitized call on a loaded core is slow), so the bound is a number of
        % calls: a record still on its way restarts the count, here as in the module.
        calls = 0;
        do
          status = time_status(s);
          calls = calls + 1;
        until status == 2 || calls == 100000
        check(status == 2, 'no time-out in %d calls after the unit went silent', calls);
        % The listener ends at its first receive that brings nothing after the time-out
        % and closes its socket as its last act: wait for that, not for a fixed time.
        started = tic;
        while open_sockets() >= sockets && toc(started) < 20
          pause(0.01);
        end
        check(open_sockets() < sockets, 'the listener kept its socket %g s after the time-out', toc(started));
    end
    started = tic;
    if strcmp(kind, 'clear')
      clear navwatch;
      took.clear(end + 1) = toc(started);
    else
      navwatch(STOP);
      took.(kind)(end + 1) = toc(started);
      started = tic;
      navwatch(STOP);
      took.none(end + 1) = toc(started);
    end
  catch err
    stop_process(pid);
    rethrow(err);
  end
  stop_process(pid);
end

function status = time_status(s)
  [status, ~] = navwatch(2, s);
end

function got = wait_for_record(s, limit)
  got = false; started = tic;
  while ~got && toc(started) < limit
    got = time_status(s) == 0;
    pause(0.002);
  end
end

function n = open_sockets()
  % The sockets this process has open (the listener's is one of them while it runs).
  names = readdir('/proc/self/fd');
  n = 0;
  for k = 1:numel(names)
    [target, err] = readlink(['/proc/self/fd/' names{k}]);
    n = n + (err == 0 && strncmp(target, 'socket:', 7));
  end
end
