function result = stream_recording(seconds, dataDir, nCips)
% STREAM_RECORDING  Record the radar's raw stream while taking a PRI and UAS CIPs.
%
%   result = stream_recording()                      2 s, 1 CIP, into the default folder
%   result = stream_recording(seconds, dataDir, nCips)
%
% Needs the stream build of pulsetap on the path, e.g. addpath('build/mex/stream').
% START_FILE starts acquisition and records every datagram received into
% <folder>/KORV_<yyyymmdd_HHMM>.dat (UTC; a counter is added when that name is taken).
% The folder is $PULSETAP_DATA_DIR, else /home/korv; dataDir sets PULSETAP_DATA_DIR for
% this process. Note: once START_FILE has been used, every later START records too,
% until the module is cleared (clear pulsetap).
%
% result.file      the recording;  result.bytes  its size (a multiple of 8192)
% result.pri       the first UAS PRI (6672-by-1 double)
% result.cips      CIPs delivered;  result.timeouts  requests that gave up (5 s of silence)
% result.lastCip   the last CIP (6672-by-160 int16, one PRI per column)

if nargin < 1 || isempty(seconds), seconds = 2; end
if nargin < 2, dataDir = ''; end
if nargin < 3 || isempty(nCips), nCips = 1; end

PRI_SAMPLES = 6672; PRIS_PER_CIP = 160;

if ~isempty(dataDir)
  if ~exist(dataDir, 'dir'), mkdir(dataDir); end
  setenv('PULSETAP_DATA_DIR', dataDir);
end
folder = getenv('PULSETAP_DATA_DIR');
if isempty(folder), folder = '/home/korv'; end

pri = zeros(PRI_SAMPLES, 1);
cip = zeros(PRI_SAMPLES, PRIS_PER_CIP, 'int16');
result = struct('file', '', 'bytes', 0, 'pri', [], 'cips', 0, 'timeouts', 0, 'lastCip', []);

% Recordings are never overwritten, so ours is the file that was not there before.
before = dir(fullfile(folder, 'KORV_*.dat'));
before = {before.name};

started = tic;
pulsetap('START_FILE');
try
  % Finds the zero marker that starts a PRI and returns that PRI; CIPs follow it
  % without a gap in the stream.
  [status, pri] = pulsetap('INIT_PRI_UAS', pri);
  if status ~= 1
    error('stream_recording:noStream', 'no PRI marker found: is the radar sending?');
  end
  result.pri = pri;
  for k = 1:nCips
    [status, cip] = pulsetap('GET_UAS_CIP', cip);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      fprintf('CIP %d: timed out\n', k);
      break;
    end
    result.cips = result.cips + 1;
    fprintf('CIP %d: %d PRIs, peak |sample| %d\n', k, size(cip, 2), max(abs(cip(:))));
  end
  result.lastCip = cip;
  % Keep recording for the rest of the requested time.
  pause(max(0, seconds - toc(started)));
catch err
  pulsetap('STOP');
  rethrow(err);
end
pulsetap('STOP');  % closes the recording

files = dir(fullfile(folder, 'KORV_*.dat'));
files = files(~ismember({files.name}, before));
if isempty(files)
  error('stream_recording:noFile', 'no new recording in %s (see "open fail" above)', folder);
end
result.file = fullfile(folder, files(1).name);
result.bytes = files(1).bytes;
fprintf('recorded %.1f s into %s: %d bytes (%d datagrams)\n', toc(started), result.file, ...
        result.bytes, result.bytes / 8192);
end
