% Records a simulated UAS stream, takes a PRI and two CIPs that match the simulator sample
% for sample, then replays the recording and gets the same samples again.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'streamsim'));
tools = fullfile(getenv('BUILD_DIR'), 'tools');
port = 23251;
data_dir = tempname();
mkdir(data_dir);
setenv('PULSETAP_DATA_DIR', data_dir);

% PRI 5 is the first the request returns (its marker is the first after the discard),
% then 2 CIPs of 160 PRIs: 533 datagrams; 540 are sent.
datagrams = 540;

function [pri, cips] = take_pri_and_cips(count)
  [s, pri] = pulsetap(2, zeros(6672, 1));
  check(s == 1, 'INIT_PRI_UAS status %g', s);
  cips = cell(1, count);
  for c = 1:count
    [s, cips{c}] = pulsetap(3, zeros(1067520, 1, 'int16'));
    check(s == 1, 'GET_UAS_CIP %d status %g', c, s);
  end
end

pulsetap(6, '127.0.0.1', port);
pulsetap(7);
status = system(sprintf('%s/streamsim --mode uas --port %d --rate 500 --count %d', tools, port, datagrams));
check(status == 0, 'streamsim failed');
[pri, cips] = take_pri_and_cips(2);
pulsetap(0);

p = streamsim_which_pri(pri(1), 1000);
check(p == 5, 'the PRI returned is PRI %d', p);
check(isequal(pri, double(streamsim_pri('uas', p, 0:6671))), 'PRI samples match the simulator');
for c = 1:2
  expected = zeros(6672, 160, 'int16');
  for k = 1:160
    expected(:, k) = streamsim_pri('uas', p + (c - 1) * 160 + k, 0:6671);
  end
  check(isequal(cips{c}, expected(:)), 'CIP %d matches the simulator', c);
end

files = dir(fullfile(data_dir, 'KORV_*.dat'));
check(numel(files) == 1, 'one recording, found %d', numel(files));
recorded = read_korv_dat(fullfile(data_dir, files(1).name));
check(isa(recorded, 'int16') && isequal(size(recorded), [4096 datagrams]), 'recording size %s', mat2str(size(recorded)));
g = (0:4096 * datagrams - 1)';
stream = zeros(numel(g), 1, 'int16');
for q = 0:floor(g(end) / 6672)
  in_pri = g >= q * 6672 & g < (q + 1) * 6672;
  stream(in_pri) = streamsim_pri('uas', q, g(in_pri) - q * 6672);
end
check(isequal(recorded(:), stream), 'recording holds the stream as sent');

% The recording, sent back, yields the same PRI and CIPs (fileWrite stays set: START records
% again, into a second file).
pulsetap(1);
status = system(sprintf('%s/streamreplay %s --port %d --rate 500', tools, fullfile(data_dir, files(1).name), port));
check(status == 0, 'streamreplay failed');
[pri2, cips2] = take_pri_and_cips(2);
pulsetap(0);
check(isequal(pri2, pri) && isequal(cips2, cips), 'the replayed recording gives the same samples');
check(numel(dir(fullfile(data_dir, 'KORV_*.dat'))) == 2, 'the replay run kept the first recording');
clear pulsetap;
confirm_recursive_rmdir(false);
rmdir(data_dir, 's');
