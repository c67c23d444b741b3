function rows = stream_lifecycle(cycles, clear_every, port)
  % rows = stream_lifecycle(cycles, clear_every, port): the stream build of pulsetap through
  % `cycles` START/STOP cycles on 127.0.0.1:port, the stream simulator sending (with a PRI
  % taken) in some and silent in others, a recording start in some, STOP timed in every
  % producer state, and every clear_every-th cycle ending in `clear pulsetap` while the
  % producer runs. Open descriptors, threads and resident memory are read right after a
  % clear, once after a warm-up (one cycle of each kind) and once at the end, so the datagram
  % queue, whose pages stay resident while the module is loaded, is not in either figure.
  % Returns the rows for require_rows_held or print_lifecycle_rows.
  if mod(cycles, clear_every) ~= 0
    error('stream_lifecycle:cycles', 'cycles must end with a clear: a multiple of clear_every');
  end
  sim = fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim');
  data_dir = tempname();
  mkdir(data_dir);
  setenv('PULSETAP_DATA_DIR', data_dir);
  took = struct('none', [], 'arriving', [], 'silent', [], 'recording', [], 'clear', []);
  missed = 0;
  unwind_protect
    for kind = {'arriving', 'silent', 'recording', 'clear'}
      [took, missed] = one_cycle(kind{1}, sim, port, took, missed);
    end
    before = proc_snapshot();
    rotation = {'arriving', 'silent'};
    plain = 0;
    for k = 1:cycles
      plain = plain + 1;
      kind = rotation{mod(plain - 1, numel(rotation)) + 1};
      if mod(k, clear_every) == 0
        kind = 'clear'; plain = plain - 1;
      elseif mod(k, clear_every) == clear_every - 1
        kind = 'recording';  % ends in a clear too: recording stays on while the module is loaded
        plain = plain - 1;
      end
      [took, missed] = one_cycle(kind, sim, port, took, missed);
    end
    after = proc_snapshot();
  unwind_protect_cleanup
    clear pulsetap;
    confirm_recursive_rmdir(false);
    rmdir(data_dir, 's');
  end_unwind_protect

  limit = 3;
  rows = [lifecycle_row('cycles', sprintf('%d + 4 warm-up', cycles), '', true), ...
          timing_row('STOP, no producer', took.none, limit), ...
          timing_row('STOP, datagrams arriving', took.arriving, limit), ...
          timing_row('STOP, sender silent', took.silent, limit), ...
          timing_row('clear pulsetap, recording while datagrams arrive', took.recording, limit), ...
          timing_row('clear pulsetap, datagrams arriving', took.clear, limit), ...
          lifecycle_row('a PRI in every sending cycle (or a kernel drop counted)', sprintf('%d missed', missed), '0 missed', ...
                        missed == 0), ...
          growth_rows(before, after, struct('fds', 0, 'threads', 0, 'rss_kib', 4096))];
end

function [took, missed] = one_cycle(kind, sim, port, took, missed)
  STOP = 0; START = 1; SET_LISTENING_ADDR = 6; START_FILE = 7; DEBUG = 8;
  sending = ~strcmp(kind, 'silent');
  pid = 0;
  if sending
    % Bounded, so it never outlives the run: 5 s at 1000 datagrams/s.
    pid = start_beside_module(sprintf('%s --mode uas --port %d --rate 1000 --count 5000', sim, port));
  end
  try
    pulsetap(SET_LISTENING_ADDR, '127.0.0.1', port);  % after a clear the module starts afresh
    if strcmp(kind, 'recording')
      pulsetap(START_FILE);
    else
      pulsetap(START);
    end
    if sending
      [s, ~] = pulsetap(2, zeros(6672, 1));
      c = pulsetap(DEBUG);
      % A kernel drop (a starved producer on a busy machine) may cost the PRI its status;
      % the module reporting it so is not a lifecycle fault.
      if c.datagramsAccepted == 0 || c.droppedQueueFull ~= 0 || c.droppedLength ~= 0 || ...
         (s ~= 1 && c.droppedKernel == 0)
        missed = missed + 1;
      end
    else
      pause(0.2);
    end
    started = tic;
    if strcmp(kind, 'clear') || strcmp(kind, 'recording')
      clear pulsetap;
      took.(kind)(end + 1) = toc(started);
    else
      pulsetap(STOP);
      took.(kind)(end + 1) = toc(started);
      started = tic;
      pulsetap(STOP);
      took.none(end + 1) = toc(started);
    end
  catch err
    stop_beside_module(pid);
    rethrow(err);
  end
  stop_beside_module(pid);
end
