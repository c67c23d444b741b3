function result = demo_stream(buildDir, seconds)
% DEMO_STREAM  The demo's stream-build part: record the raw stream, take a PRI and a CIP,
% and draw a range-Doppler map of the recording.
%
%   result = demo_stream()                  build/, 3 s of recording
%   result = demo_stream(buildDir, seconds)
%
% Switches to the stream build of pulsetap (same name as the packet build, so the other
% folder leaves the path and the loaded module is cleared), records into
% <buildDir>/demo (PULSETAP_DATA_DIR), takes a UAS PRI and one CIP, stops, tells the
% recording's path and size (through demo_say), reads it back and draws the map of the
% first 160 PRIs after its first marker into <buildDir>/demo/stream_range_doppler.png
% (with streamsim --echoes it shows the four targets of radarsim --echoes; the counting
% ramp of plain streamsim shows no target).
%
% result.file, .bytes, .datagrams  the recording;  result.markers, .priLength  its PRIs
% result.cips     CIPs the module delivered;  result.lastCip  the last (6672-by-160 int16)
% result.map      range_doppler_map of the recording's CIP;  result.picture  the PNG

if nargin < 1 || isempty(buildDir), buildDir = getenv('BUILD_DIR'); end
if isempty(buildDir), buildDir = 'build'; end
if nargin < 2 || isempty(seconds), seconds = 3; end
PRI_SAMPLES = 6672; PRIS_PER_CIP = 160; MARKER_TO_PRI = 6656;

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
demo_say('        marker block.');
step = tic;
back = read_recording(recording.file, 'uas');
demo_say('  recording: %s', recording.file);
demo_say('        %.1f MB, %d datagrams of 8192 bytes; read back (read_recording) in %.2f s:', ...
         recording.bytes / 2^20, back.datagrams, toc(step));
demo_say('        %d PRI markers, %g samples apart', numel(back.markers), back.priLength);
clear pulsetap;

% The recording's first CIP, cut as the stream build cuts it: each PRI starts 6656 samples
% after the first sample of a marker block.
picture = '';
map = [];
stream = back.samples(:);
if ~isempty(back.markers) && back.markers(1) + MARKER_TO_PRI + PRI_SAMPLES * PRIS_PER_CIP - 1 <= numel(stream)
  step = tic;
  first = back.markers(1) + MARKER_TO_PRI;
  cip = reshape(stream(first:first + PRI_SAMPLES * PRIS_PER_CIP - 1), PRI_SAMPLES, PRIS_PER_CIP);
  map = range_doppler_map(cip);
  [~, name] = fileparts(recording.file);
  h = draw_range_doppler(map, [], {'pulsetap, stream build: range-Doppler map of a recording', ...
                                   sprintf('%s.dat: 160 PRIs from its first marker', name)}, false);
  picture = fullfile(buildDir, 'demo', 'stream_range_doppler.png');
  save_figure_png(h.figure, picture);
  close(h.figure);
  demo_say('  range-Doppler map of the recording: %s (%.1f s)', picture, toc(step));
else
  demo_say('  the recording holds no whole CIP after its first marker: no map drawn');
end
result = struct('file', recording.file, 'bytes', recording.bytes, 'cips', recording.cips, ...
                'datagrams', back.datagrams, 'markers', numel(back.markers), ...
                'priLength', back.priLength, 'lastCip', recording.lastCip, 'map', map, ...
                'picture', picture);
end
