function print_lifecycle_rows(module, rows)
  % print_lifecycle_rows('module', rows): one line per row,
  %   ROW|module|check|measured|limit|held or FAILED
  % which scripts/soak.sh gathers into its table.
  for k = 1:numel(rows)
    verdict = 'held';
    if ~rows(k).held
      verdict = 'FAILED';
    end
    printf('ROW|%s|%s|%s|%s|%s\n', module, rows(k).check, rows(k).measured, rows(k).limit, verdict);
  end
  fflush(stdout);
end
