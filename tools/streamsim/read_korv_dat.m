function samples = read_korv_dat(file)
  % samples = read_korv_dat(file) reads a pulsetap recording (KORV_*.dat): one 8192-byte
  % record per datagram, 4096 little-endian 16-bit samples each. Returns int16, one record
  % per column (4096-by-N). A trailing partial record is ignored.
  fid = fopen(file, 'r', 'ieee-le');
  if fid < 0
    error('read_korv_dat:open', 'cannot open %s', file);
  end
  cleanup = onCleanup(@() fclose(fid));
  raw = fread(fid, Inf, 'int16=>int16');
  records = floor(numel(raw) / 4096);
  samples = reshape(raw(1:records * 4096), 4096, records);
end
