% Replays a capture of radarsim's packets (radarsim --replay, at the captured timing) into
% the packet build and checks that the PRI and the UAS CIPs are the captured packets, in
% order, sample by sample. replay_roundtrip_test.sh names the capture and what it holds in
% CAPTURE, FIRST_SEQ (the first captured packet's number) and PACKETS.
if ~inside_isolated_network()
  printf('SKIPPED: multicast needs the private network namespace of scripts/run-isolated.sh\n');
  return;
end
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'radarsim'));
radarsim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
capture = getenv('CAPTURE');
first = str2double(getenv('FIRST_SEQ'));
packets = str2double(getenv('PACKETS'));
P = 13856;

pulsetap(1);  % START on 224.0.0.10:13251
sim = start_process(sprintf('%s --replay %s', radarsim, capture));

% The first INIT_PRI_UAS takes the first packet and 20 warm-up packets.
[st, pri] = pulsetap(2, zeros(6928, 1));
check(st == 1, 'INIT_PRI_UAS status %g', st);
check(isequal(pri, double(radar_expected_samples(first + 20, 0, 6928))), 'INIT_PRI_UAS samples');
cips = floor((packets - 21) / 80);
check(cips >= 1, 'the capture holds no whole CIP');
for k = 0:cips - 1
  from = first + 21 + 80 * k;
  [st, cip, yaw, el, lat, lon] = pulsetap(3, zeros(6928, 160, 'int16'));
  check(st == 1, 'GET_UAS_CIP %d status %g', k, st);
  check(isequal(cip(:), radar_expected_samples(from, 0, 80 * P)), ...
        'GET_UAS_CIP %d: not the captured packets %d to %d', k, from, from + 79);
  [eyaw, eel, elat, elon] = radar_expected_navigation(from + 19);
  check(yaw == eyaw && el == eel && lat == elat && lon == elon, 'GET_UAS_CIP %d navigation', k);
end

[~, simStatus] = waitpid(sim);
check(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0, 'radarsim --replay ended with status %d', simStatus);
pulsetap(0);  % STOP
clear pulsetap;
