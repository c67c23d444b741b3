function result = read_recording(file, kind)
% READ_RECORDING  Read a pulsetap recording (.dat) back and find its PRIs.
%
%   result = read_recording(file)          a UAS-mode recording
%   result = read_recording(file, 'wx')    a weather-mode recording
%
% A recording is the raw stream as it arrived: one 8192-byte record per datagram, 4096
% little-endian 16-bit samples each, no header. PRIs are found as the stream build finds
% them: in UAS mode a block of 16 zero samples starting at a multiple of 16, in weather
% mode a run of 4 zero samples.
%
% result.samples   the samples, int16, 4096-by-N (one datagram per column)
% result.datagrams N
% result.markers   stream position (1-based) of each marker: the block's first zero (UAS)
%                  or the 4th zero (weather)
% result.priLength the most common distance between markers (6672 UAS, 16996 weather)

if nargin < 2 || isempty(kind), kind = 'uas'; end

fid = fopen(file, 'r', 'ieee-le');
if fid < 0
  error('read_recording:open', 'cannot open %s', file);
end
raw = fread(fid, Inf, 'int16=>int16');
fclose(fid);
datagrams = floor(numel(raw) / 4096);
samples = reshape(raw(1:datagrams * 4096), 4096, datagrams);

stream = samples(:);
if strcmpi(kind, 'uas')
  blocks = reshape(stream, 16, []);
  markers = (find(all(blocks == 0, 1)) - 1) * 16 + 1;
else
  % A run of zeros of length 4 or more: the 4th zero of each run is its marker.
  isZero = double(stream == 0);
  runs = filter(ones(4, 1), 1, isZero);
  fourth = find(runs == 4);
  markers = zeros(1, 0);
  if ~isempty(fourth)
    markers = fourth([true; diff(fourth) > 1]).';
  end
end

result = struct('samples', samples, 'datagrams', datagrams, 'markers', markers, 'priLength', NaN);
if numel(markers) > 1
  result.priLength = mode(diff(markers));
end
fprintf('%s: %d datagrams (%d samples), %d PRI markers, PRI length %g samples\n', file, ...
        datagrams, numel(stream), numel(markers), result.priLength);
end

