function check_imu_monitor_loop(buildDir)
% imu_monitor_loop sees imusim's records with the classes navwatch gives them.
addpath(fullfile(buildDir, 'mex'));
cleanup = onCleanup(@() clear('navwatch'));
r = imu_monitor_loop(5, 10);
check(r.records == 5, 'expected 5 IMU records within 10 s, got %d', r.records);
check(r.timeouts == 0, 'no time-out while imusim sends at 100 Hz');
check(isa(r.last.hasFix, 'uint8') && isa(r.last.gpstime, 'uint64') && isa(r.last.yaw, 'single'), ...
      'record fields have the wrong classes');
end
