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
% CIPs with one status line each, prints the IMU's latest fix and attitude, takes nWxCips
% weather CIPs, stops both modules, draws the range-Doppler picture of one CIP into
% <buildDir>/demo/range_doppler.png and prints a summary.
%
% Losses: when the module returns its counters (s = pulsetap(8) gives a struct), they are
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

% Command codes. pulsetap (packet build):
STOP = 0; START = 1; INIT_PRI_UAS = 2; GET_UAS_CIP = 3; INIT_PRI_WX = 4; GET_WX_CIP = 5;
SET_LISTENING_ADDR = 6; DEBUG = 8;
% navwatch:
TIME = 2;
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
  fprintf('radar on %s (unicast); the IMU part is skipped\n', address);
  pulsetap(SET_LISTENING_ADDR, address);
end
if useImu, navwatch(START); end
pulsetap(START);
try
  hasCounters = isstruct(read_counters(DEBUG));
  if hasCounters
    result.lossSource = 'module counters';
  else
    result.lossSource = 'PRI index in the samples';
  end

  % ---- UAS mode ----------------------------------------------------------------------
  [status, pri] = pulsetap(INIT_PRI_UAS, pri);
  if status ~= 1
    error('demo_main:noPackets', 'no radar packets arrived within 5 s: is radarsim running?');
  end
  fprintf('first UAS PRI: %d samples, peak |sample| %d\n', numel(pri), max(abs(pri)));

  pictureCip = [];
  lastPri = NaN;          % PRI index of the last PRI taken, when the samples carry one
  indexOk = true;
  loopStarted = tic;
  for k = 1:nCips
    [status, cip, yaw, el, lat, lon] = pulsetap(GET_UAS_CIP, cip);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      fprintf('CIP %2d: timed out (no packets for 5 s)\n', k);
      break;
    end
    result.cips = result.cips + 1;
    result.packets = result.packets + PACKETS_PER_CIP;

    % Breaks in the PRI index: within the CIP and against the CIP before it.
    [index, consistent] = pri_indices(cip);
    indexOk = indexOk && consistent;
    gaps = NaN; queue = NaN;
    if indexOk
      steps = diff([lastPri, index]);
      steps = steps(~isnan(steps));
      gaps = sum(steps ~= 1);
      result.gaps = result.gaps + gaps;
      result.lostPackets = result.lostPackets + sum(max(steps - 1, 0)) / 2;
      lastPri = index(end);
    end
    if hasCounters
      counters = read_counters(DEBUG);
      queue = field_or(counters, {'queueLevel', 'queue_level', 'queueSize'}, NaN);
    end
    if useImu
      [imuStatus, imu] = navwatch(TIME, imu);
      if imuStatus == 0, result.imuRecords = result.imuRecords + 1; end
    end
    fprintf(['CIP %2d: %d packets, gaps %s, queue %s, yaw %6.1f el %6.2f lat %9.5f ' ...
             'lon %10.5f, taken at %6.0f packets/s\n'], k, PACKETS_PER_CIP, text_of(gaps), text_of(queue), ...
            yaw, el, lat, lon, result.packets / max(toc(loopStarted), 1e-6));
    if k == min(nCips, 10)
      pictureCip = cip;  % the picture shows a CIP from the middle of the run
    end
  end
  result.priIndexSeen = indexOk && result.cips > 0;
  if ~indexOk
    fprintf('the samples carry no PRI index (radarsim without --echoes?): gaps not counted from them\n');
  end

  % ---- IMU ---------------------------------------------------------------------------
  if useImu
    % A record comes every 10 ms or so; wait for one at most about a second.
    waited = tic;
    [imuStatus, latest] = navwatch(TIME, imu);
    while imuStatus ~= 0 && toc(waited) < 1
      pause(0.005);
      [imuStatus, latest] = navwatch(TIME, imu);
    end
    if imuStatus == 0 || result.imuRecords > 0
      if imuStatus == 0, imu = latest; result.imuRecords = result.imuRecords + 1; end
      fprintf(['IMU latest: fix %d, stable %d, yaw %.3f pitch %.3f roll %.3f, ' ...
               'lat %.5f lon %.5f elev %.1f\n'], imu.hasFix, imu.isStable, imu.yaw, ...
              imu.pitch, imu.roll, imu.lat, imu.lon, imu.elev);
    else
      fprintf('IMU: no record arrived (is imusim running?)\n');
    end
  end

  % ---- Weather mode ------------------------------------------------------------------
  if nWxCips > 0
    [status, pri] = pulsetap(INIT_PRI_WX, pri);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      fprintf('weather PRI: timed out\n');
    else
      for k = 1:nWxCips
        [status, wxCip] = pulsetap(GET_WX_CIP, wxCip);
        if status ~= 1
          result.timeouts = result.timeouts + 1;
          fprintf('weather CIP %d: timed out\n', k);
          break;
        end
        result.wxCips = result.wxCips + 1;
        result.packets = result.packets + PRIS_PER_WX_CIP / 2;
        fprintf('weather CIP %d: %d samples, mean power %.1f dB\n', k, numel(wxCip), ...
                10 * log10(mean(double(wxCip(:)) .^ 2) + 1));
      end
    end
  end

  if hasCounters
    result.counters = read_counters(DEBUG);
  end
catch err
  pulsetap(STOP);
  if useImu, navwatch(STOP); end
  rethrow(err);
end
pulsetap(STOP);
if useImu, navwatch(STOP); end

% ---- Range-Doppler picture ---------------------------------------------------------
% Drawn once acquisition has stopped: while it runs, the packet queue's reserved address
% space (2^20 packets) can keep the process from starting the plotting helper (gnuplot).
if ~isempty(pictureCip)
  draw_range_doppler(pictureCip, min(nCips, 10), picture);
  result.picture = picture;
  fprintf('range-Doppler picture: %s\n', picture);
end

% ---- Summary ---------------------------------------------------------------------------
if hasCounters
  losses = loss_total(result.counters);
  fprintf('summary: %d UAS CIPs, %d weather CIPs, %d packets taken, losses %s (%s), %d IMU records\n', ...
          result.cips, result.wxCips, result.packets, text_of(losses), result.lossSource, result.imuRecords);
elseif indexOk
  fprintf(['summary: %d UAS CIPs, %d weather CIPs, %d packets taken, %d gaps, %d packets lost ' ...
           '(%s), %d IMU records\n'], result.cips, result.wxCips, result.packets, result.gaps, ...
          result.lostPackets, result.lossSource, result.imuRecords);
else
  fprintf('summary: %d UAS CIPs, %d weather CIPs, %d packets taken, losses unknown, %d IMU records\n', ...
          result.cips, result.wxCips, result.packets, result.imuRecords);
end
end

% ---------------------------------------------------------------------------------------
function counters = read_counters(DEBUG)
% The module's loss counters, or [] where this build does not return them.
counters = [];
try
  counters = pulsetap(DEBUG);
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

function draw_range_doppler(cip, cipNumber, file)
% FFT over the 160 PRIs at every range bin, in dB. Bins 0 and 1 (the PRI index) are left
% out. A target covers a few of the 6928 range bins, fewer than a picture has pixel rows,
% so the picture shows the strongest bin of every 32 (a range cell).
nPri = size(cip, 2);
cellBins = 32;
data = double(cip(3:end, :));
taper = 0.5 - 0.5 * cos(2 * pi * (0:nPri - 1) / (nPri - 1));   % Hann, against leakage
spectrum = fft(data .* repmat(taper, size(data, 1), 1), [], 2);
power = 20 * log10(abs(fftshift(spectrum, 2)) + 1);
rows = ceil(size(power, 1) / cellBins) * cellBins;
power(end + 1:rows, :) = -Inf;
power = reshape(max(reshape(power, cellBins, []), [], 1), rows / cellBins, nPri);
doppler = (-nPri / 2:nPri / 2 - 1) / nPri;                        % cycles per PRI
rangeBins = 2 + cellBins * (0:rows / cellBins - 1) + (cellBins - 1) / 2;      % centre of each cell

warning('off', 'Octave:gnuplot-graphics');
f = figure('visible', 'off');
set(f, 'paperunits', 'inches', 'paperposition', [0 0 9 8]);
imagesc(doppler, rangeBins, power);
axis xy;
% From a little above the noise floor to the strongest echo: noise dark, targets bright.
peak = max(power(:));
floorDb = median(power(isfinite(power)));
caxis([floorDb + 3, max(peak, floorDb + 10)]);
colorbar;
xlabel('Doppler (cycles per PRI)');
ylabel(sprintf('Range bin (strongest of %d per row)', cellBins));
title(sprintf('Range-Doppler map of UAS CIP %d (dB)', cipNumber));
device = '-dpng';
if exist('OCTAVE_VERSION', 'builtin') && strcmp(graphics_toolkit(), 'gnuplot')
  device = '-dpngcairo';  % Octave's gnuplot toolkit writes PNG through cairo, no Ghostscript
end
quiet = warning('off', 'all');  % Octave warns that Ghostscript is missing; PNG needs none
print(f, device, '-r100', file);
warning(quiet);
close(f);
end
