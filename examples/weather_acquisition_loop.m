function result = weather_acquisition_loop(nCips, address)
% WEATHER_ACQUISITION_LOOP  Take a few weather ("Wx") CIPs from the radar.
%
%   result = weather_acquisition_loop()            3 CIPs from the radar's group 224.0.0.10
%   result = weather_acquisition_loop(nCips)
%   result = weather_acquisition_loop(nCips, address)  listen on another address first,
%                                                  for example "127.0.0.1"
%
% Needs the packet build of pulsetap on the path, e.g. addpath('build/mex/packet').
% A weather CIP is 207840 samples (30 PRIs of 6928) cut from the continuous stream: the
% samples left over from one CIP begin the next, so consecutive CIPs join without a gap.
% A request gives up after about 5 s without packets (status 0).
%
% result.pri       the first weather PRI (6928-by-1 double); the first CIP starts with it
% result.cips      CIPs delivered;  result.timeouts  requests that gave up
% result.cipList   the CIPs delivered, 6928-by-30 int16 each (a cell array)
% result.seconds   time spent taking the CIPs

if nargin < 1 || isempty(nCips), nCips = 3; end
if nargin < 2, address = ''; end

PRI_SAMPLES = 6928; PRIS_PER_WX_CIP = 30;

if ~isempty(address)
  pulsetap('SET_LISTENING_ADDR', address);  % takes effect at the next START
end

pri = zeros(PRI_SAMPLES, 1);
cip = zeros(PRI_SAMPLES, PRIS_PER_WX_CIP, 'int16');
result = struct('pri', [], 'cips', 0, 'timeouts', 0, 'cipList', {{}}, 'seconds', 0);

pulsetap('START');
try
  % Drops 30 packets (the radar settles), then returns the next PRI.
  [status, pri] = pulsetap('INIT_PRI_WX', pri);
  if status ~= 1
    error('weather_acquisition_loop:noPackets', 'no radar packets arrived within 5 s');
  end
  result.pri = pri;
  fprintf('first weather PRI: %d samples, peak |sample| %d\n', numel(pri), max(abs(pri)));

  started = tic;
  for k = 1:nCips
    [status, cip] = pulsetap('GET_WX_CIP', cip);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      fprintf('weather CIP %d: timed out\n', k);
      break;
    end
    result.cips = result.cips + 1;
    result.cipList{end + 1} = cip;
    % Mean power per PRI: a quick look at what the radar sees.
    powerDb = 10 * log10(mean(double(cip) .^ 2, 1) + 1);
    fprintf('weather CIP %d: mean power %.1f dB (PRIs from %.1f to %.1f dB)\n', ...
            k, 10 * log10(mean(double(cip(:)) .^ 2) + 1), min(powerDb), max(powerDb));
  end
  result.seconds = toc(started);
catch err
  pulsetap('STOP');
  rethrow(err);
end
pulsetap('STOP');
fprintf('%d weather CIPs in %.2f s, %d time-outs\n', result.cips, result.seconds, result.timeouts);
end
