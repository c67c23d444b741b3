function result = demo_stream(buildDir, seconds)
% DEMO_STREAM  The demo's stream-build part: record the raw stream, take a PRI and a CIP.
%
%   result = demo_stream()                  build/, 3 s of recording
%   result = demo_stream(buildDir, seconds)
%
% Switches to the stream build of pulsetap (same name as the packet build, so the other
% folder leaves the path and the loaded module is cleared), records into
% <buildDir>/demo (PULSETAP_DATA_DIR), takes a UAS PRI and one CIP, stops, shows the
% recording's path and size and reads it back.

if nargin < 1 || isempty(buildDir), buildDir = getenv('BUILD_DIR'); end
if isempty(buildDir), buildDir = 'build'; end
if nargin < 2 || isempty(seconds), seconds = 3; end

clear pulsetap;
packetFolder = fullfile(buildDir, 'mex', 'packet');
if ~isempty(strfind([pathsep, path, pathsep], [pathsep, packetFolder, pathsep]))
  rmpath(packetFolder);
end
addpath(fullfile(buildDir, 'mex', 'stream'));

recording = stream_recording(seconds, fullfile(buildDir, 'demo'), 1);
back = read_recording(recording.file, 'uas');

fprintf('recording: %s, %.1f MB (%d datagrams), %d PRI markers %g samples apart\n', ...
        recording.file, recording.bytes / 2^20, back.datagrams, numel(back.markers), back.priLength);
clear pulsetap;
result = struct('file', recording.file, 'bytes', recording.bytes, 'cips', recording.cips, ...
                'datagrams', back.datagrams, 'markers', numel(back.markers), ...
                'priLength', back.priLength);
end
