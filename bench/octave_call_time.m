% Time per CIP request through Octave, with the packets the requests need already queued:
% the host's own work (argument handling, the copy a shared input array makes on write)
% shows beside the in-process figure, and the CIPs per second of the whole loop.
% Environment: BENCH_BUILD (packet or stream), BENCH_CALLS, BUILD_DIR.
% Prints one key=value line for the benchmark harness.
build = getenv('BENCH_BUILD');
calls = str2double(getenv('BENCH_CALLS')); if isnan(calls), calls = 40; end
root = getenv('BUILD_DIR');
addpath(fullfile(root, 'mex', build));
tools = fullfile(root, 'tools');
if strcmp(build, 'packet')
  cip_len = 1108480;
  % calls CIPs of 80 packets, paced well inside what the collector takes without loss
  feed = sprintf('%s --rate 20000 --count %d', fullfile(tools, 'radarsim'), 80 * calls);
else
  cip_len = 1067520;
  datagrams = ceil(cip_len * calls / 4096) + 1;
  feed = sprintf('%s --rate 20000 --count %d', fullfile(tools, 'streamsim'), datagrams);
end
addpath(fileparts(mfilename('fullpath')));
[go, done] = bench_feeder(feed);
pulsetap(1);
bench_feed(go, done, 60);
buf = zeros(cip_len, 1, 'int16');
dt = zeros(calls, 1); ok = 0;
loop = tic;
for i = 1:calls
  if strcmp(build, 'packet')
    % The packet build needs all six outputs (fewer end the call with an index error).
    t = tic; [s, cip, yaw, el, lat, lon] = pulsetap(3, buf); dt(i) = toc(t);
  else
    t = tic; [s, cip] = pulsetap(3, buf); dt(i) = toc(t);
  end
  ok = ok + (s == 1);
end
total = toc(loop);
pulsetap(0);
printf('mode=octave-call build=%s calls=%d delivered=%d median_us=%.1f min_us=%.1f max_us=%.1f total_s=%.6f\n', ...
       build, calls, ok, 1e6 * median(dt), 1e6 * min(dt), 1e6 * max(dt), total);
