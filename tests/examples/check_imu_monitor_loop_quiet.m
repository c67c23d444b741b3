function check_imu_monitor_loop_quiet(buildDir)
% imu_monitor_loop with no unit sending: after a second of nothing it says once where it
% listens and what to check, and it still ends at its time limit.
addpath(fullfile(buildDir, 'mex'));
cleanup = onCleanup(@() clear('navwatch'));
printed = evalc('r = imu_monitor_loop(1, 1.5);');
check(r.records == 0, 'no unit sends, yet %d records', r.records);
hints = strfind(printed, 'IMU: nothing for 1 s on 224.0.0.1:55555');
check(numel(hints) == 1, 'expected the hint once, got:\n%s', printed);
check(~isempty(strfind(printed, 'imusim')), 'the hint names the simulator:\n%s', printed);
end
