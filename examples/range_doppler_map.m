function map = range_doppler_map(cip, cellBins)
% RANGE_DOPPLER_MAP  Range-Doppler map of one UAS CIP: an FFT over its PRIs at every range bin.
%
%   map = range_doppler_map(cip)             cip: 6928-by-160 int16 (one PRI per column)
%   map = range_doppler_map(cip, cellBins)   range bins per map row (default 16)
%
% The samples are real, so the spectrum over the PRIs is symmetric: a target moving at +f
% shows at -f as well. The map keeps the non-negative half, 0 to 0.5 cycles per PRI (the
% sign of the Doppler shift cannot be told from real samples). A Hann taper over the PRIs
% keeps a strong target's leakage out of the other Doppler bins. Range bins 0 and 1 are left
% out: the radar simulator's echoes carry the PRI index there. A map row holds the
% strongest of cellBins range bins, so that a target a few bins deep still shows in a
% picture a few hundred pixels tall.
%
% map.powerDb    rows-by-(nPri/2 + 1) power in dB (20 log10 of the FFT magnitude)
% map.doppler    Doppler of each column, cycles per PRI (0 .. 0.5)
% map.rangeBins  range bin at the centre of each row
% map.cellBins   range bins per row
% map.profile    the samples of the CIP's first PRI (double, range bins 2 onwards)
% map.profileBins  their range bins

if nargin < 2 || isempty(cellBins), cellBins = 16; end
firstBin = 2;                       % range bins 0 and 1: the simulator's PRI index
nPri = size(cip, 2);
data = double(cip(firstBin + 1:end, :));
taper = 0.5 - 0.5 * cos(2 * pi * (0:nPri - 1) / (nPri - 1));
spectrum = fft(data .* repmat(taper, size(data, 1), 1), [], 2);
half = floor(nPri / 2) + 1;        % Doppler bins 0 .. nPri/2: 0 .. 0.5 cycles per PRI
power = 20 * log10(abs(spectrum(:, 1:half)) + 1);

rows = ceil(size(power, 1) / cellBins);
power(end + 1:rows * cellBins, :) = -Inf;   % pad the last row; max ignores the padding
pooled = zeros(rows, half);
for column = 1:half
  pooled(:, column) = max(reshape(power(:, column), cellBins, rows), [], 1)';
end

map = struct();
map.powerDb = pooled;
map.doppler = (0:half - 1) / nPri;
map.rangeBins = firstBin + cellBins * (0:rows - 1)' + (cellBins - 1) / 2;
map.cellBins = cellBins;
map.profile = data(:, 1);
map.profileBins = (firstBin:size(cip, 1) - 1)';
end
