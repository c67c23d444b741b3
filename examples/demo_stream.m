function result = demo_stream(buildDir, seconds)
% DEMO_STREAM  The demo's stream-build part: record the raw stream, take a PRI and a CIP.
%
%   result = demo_stream()                  build/, 3 s of recording
%   result = demo_stream(buildDir, seconds)
%
% Switches to the stream build of pulsetap (same name as the packet build, so the other
% folder leaves the path and the loaded module is cleared), records into
% <buildDir>/demo (PULSETAP_DATA_DIR), takes a UAS PRI and one CIP, stops, tells the
% recording's path and size (through demo_say) and reads it back.

if nargin < 1 || isempty(buildDir), buildDir = getenv('BUILD_DIR'); end
if isempty(buildDir), buildDir = 'build'; end
if nargin < 2 || isempty(seconds), seconds = 3; end

clear pulsetap;
packetFolder = fullfile(buildDir, 'mex', 'packet');
if ~isempty(strfind([pathsep, path, pathsep], [pathsep, packetFolder, pathsep]))
  rmpath(packetFolder);
end
addpath(fullfile(buildDir, 'mex', 'stream'));

step = tic;
recording = stream_recording(seconds, fullfile(buildDir, 'demo'), 1);
demo_say('  START_FILE, the first UAS PRI (6672 samples), %d UAS CIP (160 PRIs, 1067520 samples)', ...
         recording.cips);
demo_say('        right after it, recording for %g s in all, STOP: %.1f s', seconds, toc(step));
demo_say('  note: the log''s "5 " to "16 " lines are the marker search counting the zeros of the');
demo_say('        marker block, and "peak |sample| 32767" is streamsim''s counting pattern, which');
demo_say('        spans the whole int16 range.');
step = tic;
back = read_recording(recording.file, 'uas');
demo_say('  recording: %s', recording.file);
demo_say('        %.1f MB, %d datagrams of 8192 bytes; read back (read_recording) in %.2f s:', ...
         recording.bytes / 2^20, back.datagrams, toc(step));
demo_say('        %d PRI markers, %g samples apart', numel(back.markers), back.priLength);
clear pulsetap;
result = struct('file', recording.file, 'bytes', recording.bytes, 'cips', recording.cips, ...
                'datagrams', back.datagrams, 'markers', numel(back.markers), ...
                'priLength', back.priLength);
end
