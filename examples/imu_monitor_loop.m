function result = imu_monitor_loop(nRecords, maxSeconds)
% IMU_MONITOR_LOOP  Watch the navigation unit (IMU) through navwatch.
%
%   result = imu_monitor_loop()                      10 records, giving up after 10 s
%   result = imu_monitor_loop(nRecords, maxSeconds)
%
% Needs navwatch on the path, e.g. addpath('build/mex'). navwatch listens on the group
% 224.0.0.1, port 55555, keeps the latest record and reports it once:
%   [status, rec] = navwatch('TIME', rec)   status 0 = a new record is in rec,
%                                           1 = nothing new since the last report,
%                                           2 = nothing new for 5000 calls in a row (time-out;
%                                               once records have come, the listener then ends
%                                               until the next START).
% The eleven fields are filled by position, whatever their names. When nothing has come
% for a second, it says where it listens and what to check (once per quiet spell).
%
% result.records   new records seen;  result.quiet  calls with nothing new
% result.timeouts  time-outs (status 2);  result.last  the latest record (struct)
% result.seconds   time spent

if nargin < 1 || isempty(nRecords), nRecords = 10; end
if nargin < 2 || isempty(maxSeconds), maxSeconds = 10; end


rec = struct('hasFix', 0, 'isStable', 0, 'gpstime', 0, 'startticks', 0, 'systimenanos', 0, ...
             'yaw', 0, 'pitch', 0, 'roll', 0, 'lat', 0, 'lon', 0, 'elev', 0);
result = struct('records', 0, 'quiet', 0, 'timeouts', 0, 'last', [], 'seconds', 0);

QUIET_HINT_SECONDS = 1;  % the unit sends about every 10 ms: a second of nothing is no gap

navwatch('START');
started = tic;
lastRecord = 0;      % time of the last record (or the start), by toc(started)
hinted = false;
try
  while result.records < nRecords && toc(started) < maxSeconds
    [status, rec] = navwatch('TIME', rec);
    if status == 0
      lastRecord = toc(started);
      hinted = false;
      result.records = result.records + 1;
      result.last = rec;
      fprintf('IMU %2d: fix %d stable %d  yaw %8.3f pitch %7.3f roll %7.3f  lat %9.5f lon %10.5f elev %7.1f\n', ...
              result.records, rec.hasFix, rec.isStable, rec.yaw, rec.pitch, rec.roll, ...
              rec.lat, rec.lon, rec.elev);
    elseif status == 2
      result.timeouts = result.timeouts + 1;
      fprintf('IMU: time-out, the unit has gone quiet\n');
    else
      result.quiet = result.quiet + 1;
      pause(0.002);  % the unit sends at about 100 Hz; no need to spin
    end
    if ~hinted && toc(started) - lastRecord >= QUIET_HINT_SECONDS
      hinted = true;
      fprintf(['IMU: nothing for %g s on 224.0.0.1:55555 (navwatch''s built-in group and port). ' ...
               'Is the unit, or build/tools/imusim, sending in this network namespace (scripts/try.sh --imu)? ' ...
               'From a real unit: multicast route and firewall, see the README''s troubleshooting.\n'], ...
              QUIET_HINT_SECONDS);
    end
  end
catch err
  navwatch('STOP');
  rethrow(err);
end
result.seconds = toc(started);
navwatch('STOP');
fprintf('%d IMU records in %.2f s (%d calls with nothing new, %d time-outs)\n', ...
        result.records, result.seconds, result.quiet, result.timeouts);
end
