% The receiver an Octave user would write without our modules: the instrument-control
% package's udpport, joined to the radar's group, reading one 27840-byte packet at a time.
% Environment: BENCH_GROUP, BENCH_PORT, BENCH_SIZE, BENCH_COUNT (stop after this many),
% BENCH_IDLE_S (stop after this long without a packet, once one came).
% Prints one key=value line for the benchmark harness.
pkg load instrument-control
group = getenv('BENCH_GROUP'); if isempty(group), group = '224.0.0.10'; end
port = str2double(getenv('BENCH_PORT')); if isnan(port), port = 13251; end
len = str2double(getenv('BENCH_SIZE')); if isnan(len), len = 27840; end
count = str2double(getenv('BENCH_COUNT')); if isnan(count), count = 100000; end
idle = str2double(getenv('BENCH_IDLE_S')); if isnan(idle), idle = 2; end

u = udpport('LocalPort', port, 'Timeout', 30);
configureMulticast(u, group);
printf('ready granted_rcvbuf=0\n'); fflush(stdout);
accepted = 0; gaps = 0; first = 0; last = 0; t0 = 0; t1 = 0;
while accepted < count
  d = read(u, len, 'uint8');
  if numel(d) < len
    break;                       % timed out: the sender is done
  end
  seq = double(typecast(uint8(d(5:8)), 'uint32'));
  if accepted == 0
    first = seq; t0 = tic; u.Timeout = idle;
  elseif seq ~= last + 1
    gaps = gaps + 1;
  end
  last = seq; accepted = accepted + 1;
end
seconds = 0; if accepted > 0, seconds = toc(t0); end
printf('mode=octave-udpport received=%d accepted=%d wrong_length=0 first_seq=%d last_seq=%d gaps=%d missing=%d seconds=%.3f rate=%.0f\n', ...
       accepted, accepted, first, last, gaps, (last - first + 1) - accepted, seconds, max(accepted - 1, 0) / max(seconds, 1e-9));
clear u
