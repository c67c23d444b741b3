function result = demo_main(buildDir, nCips, nWxCips, address)
% DEMO_MAIN  The demo: radar packets and IMU records in, a range-Doppler picture out.
%
%   result = demo_main()                                   build/, 20 UAS CIPs, 3 weather CIPs
%   result = demo_main(buildDir, nCips, nWxCips)
%   result = demo_main(buildDir, nCips, nWxCips, address)  radar on another address (for
%                                                          example "127.0.0.1"); the IMU
%                                                          part is skipped then
%
% Starts the packet build of pulsetap and navwatch, takes the first UAS PRI and nCips UAS
% CIPs, reads the IMU's latest fix and attitude, takes nWxCips weather CIPs, stops both
% modules, draws the range-Doppler picture of one CIP (with the range profile of its first
% PRI) into <buildDir>/demo/range_doppler.png and gives a summary. What it does and what
% each step took is told through demo_say (under make demo, on the console); a status
% line per CIP goes to standard output, with the modules' own lines (under make demo, the
% log).
%
% Losses: when the module returns its counters (s = pulsetap('DEBUG') gives a struct), they are
% used; otherwise lost packets are counted from the samples: the radar simulator's
% synthetic echoes (radarsim --echoes) carry each PRI's index in range bins 0 and 1.

if nargin < 1 || isempty(buildDir), buildDir = getenv('BUILD_DIR'); end
if isempty(buildDir), buildDir = 'build'; end
if nargin < 2 || isempty(nCips), nCips = 20; end
if nargin < 3 || isempty(nWxCips), nWxCips = 3; end
if nargin < 4, address = ''; end
useImu = isempty(address);  % navwatch has no address command: multicast only

% Both builds of pulsetap are called pulsetap: put the packet build first on the path.
clear pulsetap;
rmpath_if_present(fullfile(buildDir, 'mex', 'stream'));
addpath(fullfile(buildDir, 'mex'));            % navwatch
addpath(fullfile(buildDir, 'mex', 'packet'));  % pulsetap, packet build

PRI_SAMPLES = 6928; PRIS_PER_CIP = 160; PACKETS_PER_CIP = 80; PRIS_PER_WX_CIP = 30;

outDir = fullfile(buildDir, 'demo');
if ~exist(outDir, 'dir'), mkdir(outDir); end
picture = fullfile(outDir, 'range_doppler.png');

pri = zeros(PRI_SAMPLES, 1);
cip = zeros(PRI_SAMPLES, PRIS_PER_CIP, 'int16');
wxCip = zeros(PRI_SAMPLES, PRIS_PER_WX_CIP, 'int16');
imu = struct('hasFix', 0, 'isStable', 0, 'gpstime', 0, 'startticks', 0, 'systimenanos', 0, ...
             'yaw', 0, 'pitch', 0, 'roll', 0, 'lat', 0, 'lon', 0, 'elev', 0);
result = struct('cips', 0, 'packets', 0, 'gaps', 0, 'lostPackets', 0, 'timeouts', 0, ...
                'wxCips', 0, 'imuRecords', 0, 'picture', '', 'counters', [], 'lossSource', '', ...
                'priIndexSeen', false);

if ~isempty(address)
  demo_say('  radar on %s (unicast); the IMU part is skipped', address);
  pulsetap('SET_LISTENING_ADDR', address);
end
step = tic;
if useImu, navwatch('START'); end
pulsetap('START');
demo_say('  START (pulsetap%s): %.2f s', ternary(useImu, ' and navwatch', ''), toc(step));
try
  counters = read_counters();
  hasCounters = isstruct(counters);
  if hasCounters
    result.lossSource = 'module counters';
    buffer = field_or(counters, {'receiveBufferBytes'}, NaN);
    if buffer < 2 * 268435456
      demo_say('  note: the log has START''s warning that the kernel granted %.0f bytes of receive', buffer);
      demo_say('        buffer of the 256 MiB asked for; for a real radar raise net.core.rmem_max');
      demo_say('        (README, Troubleshooting). The loss counters below show whether it mattered here.');
    end
  else
    result.lossSource = 'PRI index in the samples';
  end

  % ---- UAS mode ----------------------------------------------------------------------
  step = tic;
  [status, pri] = pulsetap('INIT_PRI_UAS', pri);
  if status ~= 1
    error('demo_main:noPackets', 'no radar packets arrived within 5 s: is radarsim running?');
  end
  fprintf('first UAS PRI: %d samples, peak |sample| %d\n', numel(pri), max(abs(pri)));
  demo_say('  first UAS PRI: %.2f s (INIT_PRI_UAS drops 20 warm-up packets first)', toc(step));
  firstPriIndex = pri_index_of(pri);

  pictureCip = [];
  lastPri = NaN;          % PRI index of the last PRI taken, when the samples carry one
  indexOk = true;
  queueFirst = NaN;
  queue = NaN;
  loopStarted = tic;
  for k = 1:nCips
    [status, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', cip);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      demo_say('  CIP %d: timed out (no packets for 5 s)', k);
      break;
    end
    result.cips = result.cips + 1;
    result.packets = result.packets + PACKETS_PER_CIP;

    % Breaks in the PRI index: within the CIP and against the CIP before it.
    [index, consistent] = pri_indices(cip);
    indexOk = indexOk && consistent;
    gaps = NaN;
    if indexOk
      steps = diff([lastPri, index]);
      steps = steps(~isnan(steps));
      gaps = sum(steps ~= 1);
      result.gaps = result.gaps + gaps;
      result.lostPackets = result.lostPackets + sum(max(steps - 1, 0)) / 2;
      lastPri = index(end);
    end
    if hasCounters
      counters = read_counters();
      queue = field_or(counters, {'queueLevel', 'queue_level', 'queueSize'}, NaN);
      if k == 1, queueFirst = queue; end
    end
    if useImu
      [imuStatus, imu] = navwatch('TIME', imu);
      if imuStatus == 0, result.imuRecords = result.imuRecords + 1; end
    end
    fprintf(['CIP %2d: %d packets, gaps %s, queue %s, yaw %6.1f el %6.2f lat %9.5f ' ...
             'lon %10.5f, taken at %6.0f packets/s\n'], k, PACKETS_PER_CIP, text_of(gaps), text_of(queue), ...
            yaw, el, lat, lon, result.packets / max(toc(loopStarted), 1e-6));
    if k == min(nCips, 10)
      pictureCip = cip;  % the picture shows a CIP from the middle of the run
    end
  end
  loopSeconds = toc(loopStarted);
  result.priIndexSeen = indexOk && result.cips > 0;
  demo_say('  %d UAS CIPs (80 packets, 160 PRIs each): %.2f s, %.0f packets/s taken, PRI-index gaps %s', ...
           result.cips, loopSeconds, result.cips * PACKETS_PER_CIP / max(loopSeconds, 1e-6), ...
           text_of(ternary(indexOk, result.gaps, NaN)));
  demo_say(['        the queue went from %s to %s packets: what came while START settled ' ...
            'drains,'], text_of(queueFirst), text_of(queue));
  demo_say('        since the demo takes packets faster than the radar sends them');
  if result.priIndexSeen && ~isnan(firstPriIndex)
    % The PRI returned is PRI 1 of the last warm-up packet, packet number index / 2.
    warmupLast = firstPriIndex / 2;
    demo_say('  note: the log''s "discontinuity at: %d, last was: %d" at the first CIP is expected:', ...
             warmupLast + 1, warmupLast - 20);
    demo_say('        INIT_PRI_UAS checked packet %d, then dropped 20 warm-up packets without', warmupLast - 20);
    demo_say('        checking their numbers. Nothing was lost (the loss counters see every packet).');
  else
    demo_say('  note: the log''s "discontinuity at: N, last was: N-21" at the first CIP is expected:');
    demo_say('        INIT_PRI_UAS dropped 20 warm-up packets without checking their numbers. No loss.');
  end
  if ~indexOk
    demo_say('  the samples carry no PRI index (radarsim without --echoes?): gaps not counted from them');
  end

  % ---- IMU ---------------------------------------------------------------------------
  if useImu
    % A record comes every 10 ms or so; wait for one at most about a second.
    waited = tic;
    [imuStatus, latest] = navwatch('TIME', imu);
    while imuStatus ~= 0 && toc(waited) < 1
      pause(0.005);
      [imuStatus, latest] = navwatch('TIME', imu);
    end
    if imuStatus == 0 || result.imuRecords > 0
      if imuStatus == 0, imu = latest; result.imuRecords = result.imuRecords + 1; end
      demo_say('  IMU: %d new records (navwatch TIME between the CIPs; each one''s line is in the log)', ...
               result.imuRecords);
      demo_say('        latest: fix %d, stable %d, yaw %.2f, pitch %.2f, roll %.2f, lat %.4f, lon %.4f, elev %.1f', ...
               imu.hasFix, imu.isStable, imu.yaw, imu.pitch, imu.roll, imu.lat, imu.lon, imu.elev);
    else
      demo_say('  IMU: no record arrived (is imusim running?)');
    end
  end

  % ---- Weather mode ------------------------------------------------------------------
  if nWxCips > 0
    step = tic;
    [status, pri] = pulsetap('INIT_PRI_WX', pri);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      demo_say('  weather PRI: timed out');
    else
      for k = 1:nWxCips
        [status, wxCip] = pulsetap('GET_WX_CIP', wxCip);
        if status ~= 1
          result.timeouts = result.timeouts + 1;
          demo_say('  weather CIP %d: timed out', k);
          break;
        end
        result.wxCips = result.wxCips + 1;
        result.packets = result.packets + PRIS_PER_WX_CIP / 2;
        fprintf('weather CIP %d: %d samples, mean power %.1f dB\n', k, numel(wxCip), ...
                10 * log10(mean(double(wxCip(:)) .^ 2) + 1));
      end
      demo_say('  weather: INIT_PRI_WX (drops 30 packets) and %d CIPs of 207840 samples: %.2f s', ...
               result.wxCips, toc(step));
    end
  end

  if hasCounters
    result.counters = read_counters();
  end
catch err
  pulsetap('STOP');
  if useImu, navwatch('STOP'); end
  rethrow(err);
end
step = tic;
pulsetap('STOP');
if useImu, navwatch('STOP'); end
demo_say('  STOP (%s): %.2f s', ternary(useImu, 'both modules', 'pulsetap'), toc(step));

% ---- Range-Doppler picture ---------------------------------------------------------
if ~isempty(pictureCip)
  cipNumber = min(nCips, 10);
  map = range_doppler_map(pictureCip);
  h = draw_range_doppler(map, [], {sprintf('Range-Doppler map of UAS CIP %d', cipNumber), ...
                                   'power over the 160 PRIs at each range bin (Hann taper), in dB'}, false);
  save_figure_png(h.figure, picture);
  close(h.figure);
  result.picture = picture;
  demo_say('  picture: %s (900 by 800)', picture);
  if result.priIndexSeen
    demo_say('        it should show, bright on a dark noise floor: clutter (a mast) at range bin 900,');
    demo_say('        Doppler 0; movers at range bins 1800, 3500, 5200 at 0.1, 0.25, 0.4 cycles per PRI.');
    demo_say('        Only Doppler 0 to 0.5 is drawn: real samples mirror +f at -f. On the right, the');
    demo_say('        first PRI''s samples, the four echoes as bursts over the noise.');
  else
    demo_say('        radarsim sent its counting pattern, not echoes: the picture shows no targets');
  end
end

% ---- Summary ---------------------------------------------------------------------------
if hasCounters
  losses = loss_total(result.counters);
  demo_say('summary: %d UAS CIPs, %d weather CIPs, %d packets taken, losses %s (%s), %d IMU records', ...
           result.cips, result.wxCips, result.packets, text_of(losses), result.lossSource, result.imuRecords);
elseif indexOk
  demo_say(['summary: %d UAS CIPs, %d weather CIPs, %d packets taken, %d gaps, %d packets lost ' ...
            '(%s), %d IMU records'], result.cips, result.wxCips, result.packets, result.gaps, ...
           result.lostPackets, result.lossSource, result.imuRecords);
else
  demo_say('summary: %d UAS CIPs, %d weather CIPs, %d packets taken, losses unknown, %d IMU records', ...
           result.cips, result.wxCips, result.packets, result.imuRecords);
end
end

% ---------------------------------------------------------------------------------------
function counters = read_counters()
% The module's loss counters, or [] where this build does not return them.
counters = [];
try
  counters = pulsetap('DEBUG');
catch
  counters = [];
end
end

function value = field_or(s, names, default)
value = default;
for k = 1:numel(names)
  if isfield(s, names{k})
    value = double(s.(names{k}));
    return;
  end
end
end

function total = loss_total(counters)
% Every counter whose name says that something was dropped or missing.
total = 0;
names = fieldnames(counters);
for k = 1:numel(names)
  name = lower(names{k});
  if ~isempty(strfind(name, 'drop')) || ~isempty(strfind(name, 'missing'))
    total = total + double(counters.(names{k}));
  end
end
end

function [index, consistent] = pri_indices(cip)
% PRI indices carried in range bins 0 and 1 (low and high 16 bits) of each PRI. They are
% taken as real when the PRIs of a packet pair up: even index, then the next one.
low = double(typecast(cip(1, :), 'uint16'));
high = double(typecast(cip(2, :), 'uint16'));
index = high * 65536 + low;
consistent = all(mod(index(1:2:end), 2) == 0) && all(index(2:2:end) - index(1:2:end) == 1);
end

function t = text_of(value)
if isnan(value)
  t = 'n/a';
else
  t = sprintf('%d', value);
end
end

function rmpath_if_present(folder)
if ~isempty(strfind([pathsep, path, pathsep], [pathsep, folder, pathsep]))
  rmpath(folder);
end
end

function value = ternary(condition, whenTrue, whenFalse)
if condition
  value = whenTrue;
else
  value = whenFalse;
end
end

function index = pri_index_of(pri)
% The PRI index the simulator's echoes carry in range bins 0 and 1 of one PRI (double samples).
index = double(typecast(int16(pri(2)), 'uint16')) * 65536 + double(typecast(int16(pri(1)), 'uint16'));
end
