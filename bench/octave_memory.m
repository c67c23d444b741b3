% Memory and idle cost of one module in an Octave process: resident and virtual size
% (/proc/self/status) after load, after START, with a backlog, after STOP and after many
% START/STOP cycles; and the CPU time of the module's worker thread while no traffic comes.
% Environment: BENCH_BUILD (packet, stream or navwatch), BENCH_CYCLES, BENCH_IDLE_S,
% BENCH_BACKLOG, BUILD_DIR. Prints key=value lines for the benchmark harness.
build = getenv('BENCH_BUILD');
cycles = str2double(getenv('BENCH_CYCLES')); if isnan(cycles), cycles = 100; end
idle_s = str2double(getenv('BENCH_IDLE_S')); if isnan(idle_s), idle_s = 10; end
backlog = str2double(getenv('BENCH_BACKLOG')); if isnan(backlog), backlog = 10000; end
root = getenv('BUILD_DIR');
tools = fullfile(root, 'tools');
if strcmp(build, 'navwatch')
  addpath(fullfile(root, 'mex')); mod = @navwatch;
  feed = '';
else
  addpath(fullfile(root, 'mex', build)); mod = @pulsetap;
  if strcmp(build, 'packet')
    feed = sprintf('%s --rate 20000 --count %d', fullfile(tools, 'radarsim'), backlog);
  else
    feed = sprintf('%s --rate 20000 --count %d', fullfile(tools, 'streamsim'), backlog);
  end
end

function kb = status_kb(field)
  text = fileread('/proc/self/status');
  kb = str2double(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end
function report(stage)
  printf('stage=%s rss_kb=%d vm_kb=%d\n', stage, status_kb('VmRSS'), status_kb('VmSize'));
  fflush(stdout);
end
function t = tasks()
  d = dir('/proc/self/task'); t = {d(~ismember({d.name}, {'.', '..'})).name};
end
function ticks = cpu_ticks(tid)
  s = fileread(sprintf('/proc/self/task/%s/stat', tid));
  f = strsplit(strtrim(s(find(s == ')', 1, 'last') + 2:end)));   % fields from 3 on
  ticks = str2double(f{12}) + str2double(f{13});                   % utime + stime
end

addpath(fileparts(mfilename('fullpath')));
[~, hz] = system('getconf CLK_TCK'); hz = str2double(hz);
if ~isempty(feed), [go, done] = bench_feeder(feed); end
% Loads the module without starting anything (DEBUG in pulsetap, STOP in navwatch).
if strcmp(build, 'navwatch'), navwatch(0); else, pulsetap(8); end
report('loaded');
before = tasks();
mod(1);
report('started');
% The threads START made: the worker, and in pulsetap the queue's tending thread; their
% CPU is counted together.
workers = setdiff(tasks(), before);
if ~isempty(workers)
  t0 = sum(cellfun(@cpu_ticks, workers)); w0 = tic;
  pause(idle_s);
  printf('idle worker=%s cpu_s=%.3f wall_s=%.3f\n', strjoin(workers, '+'), ...
         (sum(cellfun(@cpu_ticks, workers)) - t0) / hz, toc(w0));
else
  printf('idle workers_found=0\n');
end
if ~isempty(feed)
  bench_feed(go, done, 60);
  report('backlog');
end
mod(0);
report('stopped');
for k = 1:cycles
  mod(1); mod(0);
end
printf('cycles=%d\n', cycles);
report('cycled');
