function check_demo_stream(buildDir)
% demo_stream against streamsim --echoes: the scene of radarsim --echoes
% (tools/radarsim/EchoSamples.hpp) shows where it was put, in the CIP the stream build
% returned and in the map of the recording; the map is written as a 900-by-800 PNG.
cleanup = onCleanup(@() clear('pulsetap'));
r = demo_stream(buildDir, 1.5);
check(r.cips == 1, 'the stream build delivered %d CIPs', r.cips);
check(r.markers >= 2 && r.priLength == 6672, 'recording: %d markers, %g apart', r.markers, r.priLength);
% {range bin, Doppler in cycles per PRI}: clutter at 0, three movers.
targets = {900, 0; 1800, 0.1; 3500, 0.25; 5200, 0.4};
nPri = size(r.lastCip, 2);
check(nPri == 160, 'CIP of %d PRIs', nPri);
for t = 1:rows(targets)
  [bin, doppler] = targets{t, :};
  expected = round(doppler * nPri);
  % The module's CIP: |FFT over the PRIs| at the target's range bin (row bin + 1).
  spectrum = abs(fft(double(r.lastCip(bin + 1, :))));
  [peak, at] = max(spectrum);
  check(any(at - 1 == [expected, mod(nPri - expected, nPri)]), ...
        'CIP: the target at range bin %d peaks at Doppler bin %d, not %d', bin, at - 1, expected);
  check(peak > 10 * median(spectrum), 'CIP: the target at range bin %d stands only %.1f times over the median', ...
        bin, peak / median(spectrum));
  % The recording's map: the row that holds the bin is strongest at the target's column.
  [~, row] = min(abs(r.map.rangeBins - bin));
  [~, column] = max(r.map.powerDb(row, :));
  check(abs(r.map.doppler(column) - doppler) < 1e-9, 'map: range bin %d strongest at Doppler %g, not %g', ...
        bin, r.map.doppler(column), doppler);
end
info = dir(r.picture);
check(numel(info) == 1 && info.bytes > 1000, 'no map picture at %s', r.picture);
check(isequal(size(imread(r.picture)), [800, 900, 3]), 'the map picture is not 900 by 800 pixels');
end
