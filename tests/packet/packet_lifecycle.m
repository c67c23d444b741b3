function rows = packet_lifecycle(cycles, clear_every, group)
  % rows = packet_lifecycle(cycles, clear_every, group): the packet build of pulsetap through
  % `cycles` START/STOP cycles on `group` (port 13251), the radar simulator sending in some,
  % silent in others, with a consumer taking a PRI and CIPs in others; STOP timed in every
  % state, a second STOP with nothing running, `system` (a fork of Octave) run while packets
  % arrive, and every clear_every-th cycle ending in `clear pulsetap` while the listener
  % runs. Open descriptors, threads and resident memory are read after a warm-up (one cycle
  % of each kind) and after one more silent cycle at the end; resident memory after that
  % last STOP is also held against its size at load, so a backlog's memory kept by the
  % allocator across cycles shows. Returns the rows for
  % require_rows_held or print_lifecycle_rows. Needs port 13251 to itself.
  addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
  sim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
  took = struct('none', [], 'arriving', [], 'silent', [], 'taking', [], 'clear', []);
  tally = struct('missed', 0, 'forks_failed', 0, 'forks', 0);

  % Resident memory at load: the module loaded, no collector yet, and the helpers the
  % cycles use already read in, so that Octave's own loading is not counted as growth.
  pulsetap(6, group);
  stop_process(start_process('true'));
  at_load = proc_snapshot();
  for kind = {'arriving', 'taking', 'clear', 'silent'}
    [took, tally] = one_cycle(kind{1}, sim, group, took, tally);
  end
  before = proc_snapshot();
  rotation = {'arriving', 'silent', 'taking'};
  for k = 1:cycles
    kind = rotation{mod(k - 1, numel(rotation)) + 1};
    if mod(k, clear_every) == 0
      kind = 'clear';
    end
    [took, tally] = one_cycle(kind, sim, group, took, tally);
  end
  [took, tally] = one_cycle('silent', sim, group, took, tally);
  after = proc_snapshot();

  limit = 3;
  rows = [lifecycle_row('cycles', sprintf('%d, with 4 before and 1 after', cycles), '', true), ...
          timing_row('STOP, nothing running', took.none, limit), ...
          timing_row('STOP, packets arriving', took.arriving, limit), ...
          timing_row('STOP, radar silent', took.silent, limit), ...
          timing_row('STOP, consumer taking CIPs', took.taking, limit), ...
          timing_row('clear pulsetap, packets arriving', took.clear, limit), ...
          lifecycle_row('packets in every sending cycle', sprintf('%d missed', tally.missed), '0 missed', ...
                        tally.missed == 0), ...
          lifecycle_row('system() while acquiring', sprintf('%d of %d failed', tally.forks_failed, tally.forks), ...
                        '0 failed', tally.forks_failed == 0 && tally.forks > 0), ...
          growth_rows(before, after, struct('fds', 0, 'threads', 0, 'rss_kib', 8192)), ...
          rss_row('resident memory after STOP against load', at_load.rss_kib, after.rss_kib, 8192)];
end

function [took, tally] = one_cycle(kind, sim, group, took, tally)
  STOP = 0; START = 1; SET_LISTENING_ADDR = 6;
  sending = ~strcmp(kind, 'silent');
  pid = 0;
  if sending
    % Bounded, so it never outlives the run: 10 s at 2000 packets/s.
    pid = start_process(sprintf('%s --group %s --rate 2000 --count 20000 > /dev/null', sim, group));
  end
  try
    pulsetap(SET_LISTENING_ADDR, group);  % after a clear the module loads afresh
    pulsetap(START);
    if sending
      started = tic;
      while pulsetap(8).datagramsAccepted == 0 && toc(started) < 5
        pause(0.01);
      end
      if pulsetap(8).datagramsAccepted == 0
        tally.missed = tally.missed + 1;
      end
      tally.forks = tally.forks + 1;
      if system('true') ~= 0
        tally.forks_failed = tally.forks_failed + 1;
      end
    end
    if strcmp(kind, 'taking')
      [~, ~] = pulsetap(2, zeros(6928, 1));
      for n = 1:2
        [~, ~, ~, ~, ~, ~] = pulsetap(3, zeros(6928, 160, 'int16'));
      end
    end
    started = tic;
    if strcmp(kind, 'clear')
      clear pulsetap;
      took.clear(end + 1) = toc(started);
    else
      pulsetap(STOP);
      took.(kind)(end + 1) = toc(started);
      started = tic;
      pulsetap(STOP);
      took.none(end + 1) = toc(started);
    end
  catch err
    stop_process(pid);
    rethrow(err);
  end
  stop_process(pid);
end
