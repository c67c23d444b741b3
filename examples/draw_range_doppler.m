function h = draw_range_doppler(map, h, titleLines, visible)
% DRAW_RANGE_DOPPLER  The range-Doppler picture of one CIP, with the range profile of one PRI.
%
%   h = draw_range_doppler(map, [], titleLines)            a new figure, 900 by 800 pixels
%   h = draw_range_doppler(map, [], titleLines, false)     the same, not shown (headless)
%   h = draw_range_doppler(map, h, titleLines)             the next frame into that figure
%
% map comes from range_doppler_map. Left: the map, range bin up, Doppler (non-negative
% half) across, power in dB on a labelled colour bar; right: the samples of the CIP's
% first PRI against the same range axis. titleLines (a char row or a cell of them) go
% above both, one text per line (Octave's gnuplot toolkit cannot draw a line break).
% The colour scale is set by the first frame (from a little above its noise floor to its
% strongest echo) and kept, so that frames of a live view compare. Save the figure with
% save_figure_png(h.figure, file).

if nargin < 4 || isempty(visible), visible = true; end
if ~isempty(h) && ishandle(h.figure)
  set(h.image, 'CData', map.powerDb);
  set(h.profile, 'XData', map.profile, 'YData', map.profileBins);
  set_title_lines(h, titleLines);
  return;
end

warning('off', 'Octave:gnuplot-graphics');  % octave-cli without a display has only gnuplot
h = struct();
onOff = 'off';
if visible, onOff = 'on'; end
h.figure = figure('visible', onOff, 'position', [100, 100, 900, 800], 'color', 'w');
fontSize = 10;
h.titleAxes = axes('parent', h.figure, 'position', [0, 0.90, 1, 0.10], 'visible', 'off');
h.titleText = zeros(1, 3);
for k = 1:3
  h.titleText(k) = text(0.5, 0.80 - 0.30 * (k - 1), '', 'parent', h.titleAxes, 'units', 'normalized', ...
                        'horizontalalignment', 'center', 'fontsize', fontSize + 2 * (k == 1), ...
                        'interpreter', 'none');  % plain text: a file name's _ is no subscript
end
h.mapAxes = axes('parent', h.figure, 'position', [0.09, 0.10, 0.56, 0.78], 'fontsize', fontSize);
h.image = imagesc(map.doppler, map.rangeBins, map.powerDb, 'parent', h.mapAxes);
axis(h.mapAxes, 'xy');
finite = map.powerDb(isfinite(map.powerDb));
floorDb = median(finite);
h.limits = [floorDb + 3, max(max(finite), floorDb + 10)];  % noise dark, targets bright
caxis(h.mapAxes, h.limits);
halfColumn = (map.doppler(2) - map.doppler(1)) / 2;  % whole columns at both edges
xlim(h.mapAxes, [map.doppler(1) - halfColumn, map.doppler(end) + halfColumn]);
ylim(h.mapAxes, [0, map.rangeBins(end) + map.cellBins / 2]);
bar = colorbar(h.mapAxes);
ylabel(bar, 'power (dB)');
xlabel(h.mapAxes, 'Doppler (cycles per PRI); 0 to 0.5 only: real samples show -f as a mirror of +f');
ylabel(h.mapAxes, sprintf('range bin (the strongest of %d per row)', map.cellBins));
set_title_lines(h, titleLines);

h.profileAxes = axes('parent', h.figure, 'position', [0.78, 0.10, 0.19, 0.78], 'fontsize', fontSize);
h.profile = plot(h.profileAxes, map.profile, map.profileBins, 'color', [0.1, 0.3, 0.7]);
ylim(h.profileAxes, [0, map.rangeBins(end) + map.cellBins / 2]);
xlabel(h.profileAxes, 'sample (counts)');
title(h.profileAxes, 'range profile, first PRI');
xlim(h.profileAxes, [-1, 1] * max(4000, max(abs(map.profile))));
grid(h.profileAxes, 'on');
end

function set_title_lines(h, titleLines)
if ischar(titleLines), titleLines = {titleLines}; end
for k = 1:numel(h.titleText)
  line = '';
  if k <= numel(titleLines), line = titleLines{k}; end
  set(h.titleText(k), 'string', line);
end
end
