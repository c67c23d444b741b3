function save_figure_png(f, file, sizePx)
% SAVE_FIGURE_PNG  Write a figure to a PNG file of a given size in pixels, also headless.
%
%   save_figure_png(f, file)            900 by 800 pixels
%   save_figure_png(f, file, [w, h])
%
% Octave's gnuplot toolkit (the one octave-cli has without a display) writes PNG through
% cairo and takes the size in pixels (-S); it needs no Ghostscript. Its text comes out
% about 2.2 times the size it has on screen (a 10-point label is some 24 pixels tall in a
% 900-by-800 PNG), so text is scaled down for the print and back afterwards. MATLAB and
% Octave's other toolkits print the figure at its on-screen size (-r0), set here first.

if nargin < 3 || isempty(sizePx), sizePx = [900, 800]; end
if exist('OCTAVE_VERSION', 'builtin') && strcmp(graphics_toolkit(f), 'gnuplot')
  texts = findall(f, '-property', 'fontsize');
  sizes = get(texts, 'fontsize');
  if ~iscell(sizes), sizes = {sizes}; end
  for k = 1:numel(texts), set(texts(k), 'fontsize', sizes{k} * 0.45); end
  quiet = warning('off', 'all');  % Octave warns that Ghostscript is missing; cairo needs none
  print(f, '-dpngcairo', sprintf('-S%d,%d', sizePx(1), sizePx(2)), file);
  warning(quiet);
  for k = 1:numel(texts), set(texts(k), 'fontsize', sizes{k}); end
else
  position = get(f, 'position');
  set(f, 'units', 'pixels', 'position', [position(1:2), sizePx], 'paperpositionmode', 'auto');
  print(f, '-dpng', '-r0', file);
end
end
