function check_live_view(buildDir, outDir)
% live_view, headless, for a few CIPs of radarsim's echoes: a frame per CIP, the title's
% rate and loss counters, every target of the scene where the scene puts it in the map, and
% the saved frame is a PNG of the documented size with the picture in it.
addpath(fullfile(buildDir, 'mex', 'packet'));
cleanup = onCleanup(@() clear('pulsetap'));
frame = fullfile(outDir, 'live_view.png');
r = live_view(4, 'visible', false, 'framePeriod', 0, 'frameFile', frame);
check(r.cips == 4 && r.frames == 4 && r.timeouts == 0, 'CIPs %d, frames %d, time-outs %d', ...
      r.cips, r.frames, r.timeouts);
check(r.cipRate > 0 && isstruct(r.counters) && r.counters.packetsMissing == 0, 'rate or counters');
check(~isempty(strfind(r.title{1}, 'CIP 4,')) && ~isempty(strfind(r.title{1}, 'CIPs/s')) && ...
      ~isempty(regexp(r.title{1}, '[0-9.]+ s behind live$', 'once')), ...
      'title line 1: %s', r.title{1});
check(~isempty(strfind(r.title{2}, '0 packets missing')) && ~isempty(strfind(r.title{2}, 'dropped')), ...
      'title line 2: %s', r.title{2});

% The scene (tools/radarsim/EchoSamples.hpp): range bin, Doppler in cycles per PRI.
scene = [900 0; 1800 0.1; 3500 0.25; 5200 0.4];
m = r.map;
check(isequal(size(m.powerDb), [numel(m.rangeBins), 81]) && m.doppler(end) == 0.5, ...
      'the map keeps Doppler 0 to 0.5 (81 of 160 bins)');
noise = median(m.powerDb(:));
for t = 1:rows(scene)
  [~, row] = min(abs(m.rangeBins - scene(t, 1)));
  [peak, column] = max(m.powerDb(row, :));
  check(abs(m.doppler(column) - scene(t, 2)) < 1e-9, 'target at bin %d: peak at Doppler %g, not %g', ...
        scene(t, 1), m.doppler(column), scene(t, 2));
  % The faintest (bin 5200) stands about 20 dB over the median row maximum of the noise.
  check(peak - noise > 15, 'target at bin %d only %.1f dB over the noise', scene(t, 1), peak - noise);
end

check(strcmp(r.frameFile, frame) && exist(frame, 'file') == 2, 'no frame at %s', frame);
image = imread(frame);
check(isequal(size(image), [800, 900, 3]), 'frame of %s pixels', mat2str(size(image)));
% Not a blank page: the map's colours and the profile's blue are in it.
colours = unique(reshape(double(image), [], 3) * [65536; 256; 1]);
check(numel(colours) > 50, 'the frame holds only %d colours', numel(colours));
end
