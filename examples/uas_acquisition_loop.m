function result = uas_acquisition_loop(nCips, address)
% UAS_ACQUISITION_LOOP  Take the first PRI and a few UAS CIPs from the radar.
%
%   result = uas_acquisition_loop()            5 CIPs from the radar's group 224.0.0.10
%   result = uas_acquisition_loop(nCips)
%   result = uas_acquisition_loop(nCips, address)  listen on another address first,
%                                              for example "127.0.0.1"
%
% Needs the packet build of pulsetap on the path, e.g. addpath('build/mex/packet').
% A UAS CIP is 80 radar packets: 160 PRIs of 6928 samples. Each CIP also brings the
% platform's yaw, elevation, latitude and longitude (from its 20th packet).
%
% result.pri       the first PRI (6928-by-1 double)
% result.cips      CIPs delivered;  result.timeouts  requests that gave up (no packets for 5 s)
% result.nav       one row per CIP: yaw, elevation, latitude, longitude
% result.lastCip   the last CIP delivered (6928-by-160 int16, one PRI per column)
% result.seconds   time spent taking the CIPs

if nargin < 1 || isempty(nCips), nCips = 5; end
if nargin < 2, address = ''; end

PRI_SAMPLES = 6928; PRIS_PER_CIP = 160;

if ~isempty(address)
  % Takes effect at the next START. Write the address with double quotes: MATLAB needs
  % a string here, and Octave takes the char row the same way.
  pulsetap('SET_LISTENING_ADDR', address);
end

% The module fills arrays we hand it and returns them: allocate them once, reuse them.
pri = zeros(PRI_SAMPLES, 1);
cip = zeros(PRI_SAMPLES, PRIS_PER_CIP, 'int16');

result = struct('pri', [], 'cips', 0, 'timeouts', 0, 'nav', zeros(0, 4), ...
                'lastCip', [], 'seconds', 0);
pulsetap('START');
try
  [status, pri] = pulsetap('INIT_PRI_UAS', pri);
  if status ~= 1
    error('uas_acquisition_loop:noPackets', 'no radar packets arrived within 5 s');
  end
  result.pri = pri;
  fprintf('first PRI: %d samples, peak |sample| %d\n', numel(pri), max(abs(pri)));

  started = tic;
  for k = 1:nCips
    [status, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', cip);
    if status ~= 1
      % Nothing arrived for 5 s. What was gathered stays in the module: the next
      % request completes the same CIP.
      result.timeouts = result.timeouts + 1;
      fprintf('CIP %d: timed out, no packets\n', k);
      break;
    end
    result.cips = result.cips + 1;
    result.nav(end + 1, :) = double([yaw, el, lat, lon]);
    fprintf('CIP %d: yaw %.1f el %.2f lat %.5f lon %.5f, peak |sample| %d\n', ...
            k, yaw, el, lat, lon, max(abs(cip(:))));
  end
  result.seconds = toc(started);
  result.lastCip = cip;
catch err
  pulsetap('STOP');
  rethrow(err);
end
pulsetap('STOP');
fprintf('%d CIPs (%d packets) in %.2f s, %d time-outs\n', result.cips, 80 * result.cips, ...
        result.seconds, result.timeouts);
end
