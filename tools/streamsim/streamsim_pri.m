function samples = streamsim_pri(mode, pri, indices)
  % samples = streamsim_pri(mode, pri, indices) gives, as int16, the samples that streamsim
  % sends at the given 0-based indices of PRI number pri ('uas' or 'wx'): zero inside the
  % marker, else 1 + mod(pri * 7919 + index, 65535) read as a signed 16-bit value.
  if strcmp(mode, 'uas')
    first = 16; zeros_ = 16;
  elseif strcmp(mode, 'wx')
    first = 5; zeros_ = 4;
  else
    error('streamsim_pri:mode', 'mode must be ''uas'' or ''wx''');
  end
  idx = double(indices(:));
  v = 1 + mod(double(pri) * 7919 + idx, 65535);
  v(idx >= first & idx < first + zeros_) = 0;
  v(v > 32767) = v(v > 32767) - 65536;
  samples = int16(v);
end
