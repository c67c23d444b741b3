% An Octave session with the packet build: START, a UAS PRI and three UAS CIPs, a weather
% PRI and three weather CIPs, STOP, all checked sample by sample against radarsim.
if ~inside_isolated_network()
  printf('SKIPPED: multicast needs the private network namespace of scripts/run-isolated.sh\n');
  return;
end
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'radarsim'));
radarsim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
P = 13856;

pulsetap(1);  % START on 224.0.0.10:13251
started = time();
sim = start_process(sprintf('%s --count 500 --rate 5000 --first-seq 100 > /dev/null', radarsim));

% The first INIT_PRI_UAS takes packet 100 and 20 warm-up packets: the PRI is packet 120's.
[st, pri] = pulsetap(2, zeros(6928, 1));
check(st == 1, 'INIT_PRI_UAS status %g', st);
check(isequal(pri, double(radar_expected_samples(120, 0, 6928))), 'INIT_PRI_UAS samples');

for k = 0:2
  first = 121 + 80 * k;
  [st, cip, yaw, el, lat, lon] = pulsetap(3, zeros(6928, 160, 'int16'));
  check(st == 1, 'GET_UAS_CIP %d status %g', k, st);
  check(isa(cip, 'int16') && isequal(size(cip), [6928 160]), 'GET_UAS_CIP %d keeps class and shape', k);
  check(isequal(cip(:), radar_expected_samples(first, 0, 80 * P)), 'GET_UAS_CIP %d samples', k);
  [eyaw, eel, elat, elon] = radar_expected_navigation(first + 19);
  check(isa(yaw, 'single') && yaw == eyaw && el == eel && lat == elat && lon == elon, ...
        'GET_UAS_CIP %d navigation from its 20th packet', k);
end
% LAST_CIP: the last CIP, whole, received between START and now.
info = pulsetap('LAST_CIP');
check(strcmp(info.command, 'GET_UAS_CIP') && strcmp(info.kind, 'CIP') && strcmp(info.mode, 'UAS'), ...
      'LAST_CIP names the request: %s %s %s', info.command, info.kind, info.mode);
check(info.packets == 80 && info.firstSequence == 281 && info.lastSequence == 360 && info.gaps == 0 ...
      && info.packetsMissing == 0, 'LAST_CIP packets %g..%g', info.firstSequence, info.lastSequence);
check(islogical(info.fromKeptSamples) && ~info.fromKeptSamples, 'LAST_CIP fromKeptSamples');
check(info.firstReceived >= started - 1 && info.firstReceived <= info.lastReceived && info.lastReceived <= time() + 1, ...
      'LAST_CIP receive times %.3f..%.3f, started %.3f', info.firstReceived, info.lastReceived, started);
check(strcmp(info.timeSource, 'batch steady clock') && info.secondsBehind >= 0, 'LAST_CIP time source');

% Weather: 30 packets dropped (361..390); packet 391 starts the PRI and the first CIP.
[st, pri] = pulsetap(4, zeros(6928, 1));
check(st == 1, 'INIT_PRI_WX status %g', st);
check(isequal(pri, double(radar_expected_samples(391, 0, 6928))), 'INIT_PRI_WX samples');
for k = 0:2
  [st, cip] = pulsetap(5, zeros(207840, 1, 'int16'));
  check(st == 1, 'GET_WX_CIP %d status %g', k, st);
  check(isequal(cip, radar_expected_samples(391 + 15 * k, 0, 207840)), 'GET_WX_CIP %d follows on', k);
end
info = pulsetap('last_cip');
check(strcmp(info.mode, 'weather') && info.firstSequence == 421 && info.lastSequence == 435, ...
      'LAST_CIP of the last weather CIP: %s %g..%g', info.mode, info.firstSequence, info.lastSequence);

% radarsim has sent its 500 packets by now (0.1 s of them) and ended on its own, cleanly.
[~, simStatus] = waitpid(sim);
check(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0, 'radarsim ended with status %d', simStatus);

tic;
pulsetap(0);  % STOP
check(toc >= 1.5 && toc < 5, 'STOP took %g s', toc);
% Stopped: the acquisition commands answer without taking packets.
[st, pri] = pulsetap(2, ones(6928, 1));
check(st == 0 && all(pri == 1), 'INIT_PRI_UAS after STOP: status 0, the array unchanged');
clear pulsetap;
