function row = lifecycle_row(check_name, measured, limit, held)
  % row = lifecycle_row('what was checked', 'what was measured', 'what is allowed', held):
  % one row of a lifecycle or soak table (see print_lifecycle_rows).
  row = struct('check', check_name, 'measured', measured, 'limit', limit, 'held', logical(held));
end
