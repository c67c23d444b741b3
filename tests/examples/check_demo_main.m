function check_demo_main(buildDir, echoes)
% demo_main with small counts: CIPs, IMU records, the picture, weather CIPs; with echoes
% the samples carry PRI indices that it reads.
cleanup = onCleanup(@() clear('pulsetap', 'navwatch'));
r = demo_main(buildDir, 3, 2, '');
check(r.cips == 3 && r.wxCips == 2 && r.timeouts == 0, 'CIPs %d, weather CIPs %d, time-outs %d', ...
      r.cips, r.wxCips, r.timeouts);
check(r.packets == 3 * 80 + 2 * 15, 'packets taken: %d', r.packets);
check(r.imuRecords >= 1, 'no IMU record seen');
info = dir(r.picture);
check(numel(info) == 1 && info.bytes > 1000, 'no picture at %s', r.picture);
check(isequal(size(imread(r.picture)), [800, 900, 3]), 'the picture is not 900 by 800 pixels');
if ~isempty(echoes)
  check(r.priIndexSeen, 'the echoes carry PRI indices, but demo_main did not find them');
end
end
