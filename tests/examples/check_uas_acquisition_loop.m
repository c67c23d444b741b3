function check_uas_acquisition_loop(buildDir, address)
% uas_acquisition_loop delivers whole CIPs of radarsim's counting pattern, with navigation.
addpath(fullfile(buildDir, 'mex', 'packet'));
cleanup = onCleanup(@() clear('pulsetap'));
r = uas_acquisition_loop(3, address);
check(r.cips == 3 && r.timeouts == 0, 'expected 3 CIPs and no time-out, got %d and %d', r.cips, r.timeouts);
check(isequal(size(r.nav), [3 4]), 'one row of navigation values per CIP');
check(all(r.nav(:, 1) >= 0 & r.nav(:, 1) < 360), 'yaw out of radarsim''s range');
% radarsim counts through the stream: within each packet the samples rise by 1 (mod 2^16).
check(isa(r.lastCip, 'int16') && isequal(size(r.lastCip), [6928 160]), 'the CIP array keeps its class and shape');
packets = reshape(double(typecast(r.lastCip(:), 'uint16')), 13856, 80);
check(all(all(mod(diff(packets), 65536) == 1)), 'a packet of the CIP is not one run of samples');
pri = double(typecast(int16(r.pri), 'uint16'));
check(all(mod(diff(pri), 65536) == 1), 'the first PRI is not one run of samples');
end
