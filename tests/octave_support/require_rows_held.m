function require_rows_held(module, rows)
  % require_rows_held('module', rows): prints the rows and fails the test naming every row
  % that did not hold.
  print_lifecycle_rows(module, rows);
  broken = rows(~[rows.held]);
  if ~isempty(broken)
    text = strjoin(arrayfun(@(r) sprintf('%s: %s (allowed %s)', r.check, r.measured, r.limit), broken, ...
                            'UniformOutput', false), '; ');
    error('test:failed', '%s lifecycle: %s', module, text);
  end
end
