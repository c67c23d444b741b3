function s = radar_expected_samples(seq, first, count)
  % s = radar_expected_samples(seq, first, count): the int16 samples radarsim puts into the
  % packet numbered seq, from sample index first (0-based) on, count of them, as a column.
  % Sample i of packet n is mod(n*13856 + i, 65536) read as int16. A count past the
  % packet's 13856 samples runs on into the packets that follow without a gap.
  counter = mod(double(seq) * 13856 + double(first) + (0:count-1)', 65536);
  counter(counter >= 32768) = counter(counter >= 32768) - 65536;
  s = int16(counter);
end
