function row = timing_row(check_name, seconds, limit)
  % row = timing_row('STOP, ...', vector of durations in s, limit in s): held when every
  % one of them came within the limit; no durations at all is a failure (nothing was timed).
  if isempty(seconds)
    row = lifecycle_row(check_name, 'never timed', sprintf('< %g s', limit), false);
    return;
  end
  row = lifecycle_row(check_name, sprintf('max %.2f s over %d', max(seconds), numel(seconds)), ...
                      sprintf('< %g s', limit), max(seconds) < limit);
end
