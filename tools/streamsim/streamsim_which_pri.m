function pri = streamsim_which_pri(first_sample, max_pri)
  % pri = streamsim_which_pri(first_sample, max_pri): the PRI number (0 to max_pri) whose
  % sample 0, as streamsim sends it, equals first_sample; -1 when none does.
  candidates = 0:max_pri;
  v = 1 + mod(candidates * 7919, 65535);
  v(v > 32767) = v(v > 32767) - 65536;
  pri = candidates(find(v == double(first_sample), 1));
  if isempty(pri)
    pri = -1;
  end
end
