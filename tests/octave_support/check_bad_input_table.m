function check_bad_input_table(module, rows)
  % check_bad_input_table('module', rows): rows is an n-by-3 (or n-by-4) cell array
  %   {'what a careless script passes', @() call, 'module:reason' or '', 'part of the message'}
  % A row with an identifier must raise exactly that error, and where it has a fourth
  % column its message must contain that text (the value quoted, the rule); a row with '' is
  % a documented no-op and must return without error. Runs every row and then fails once,
  % listing all rows that went wrong.
  wrong = {};
  for k = 1:size(rows, 1)
    [what, call, id] = rows{k, 1:3};
    text = '';
    if size(rows, 2) >= 4
      text = rows{k, 4};
    end
    try
      call();
      if ~isempty(id)
        wrong{end + 1} = sprintf('%s: no error, expected %s', what, id); %#ok<AGROW>
      end
    catch err
      if isempty(id)
        wrong{end + 1} = sprintf('%s: expected no error, got %s (%s)', what, err.identifier, err.message); %#ok<AGROW>
      elseif ~strcmp(err.identifier, id)
        wrong{end + 1} = sprintf('%s: expected %s, got %s (%s)', what, id, err.identifier, err.message); %#ok<AGROW>
      elseif ~isempty(text) && isempty(strfind(err.message, text))
        wrong{end + 1} = sprintf('%s: the message lacks ''%s'': %s', what, text, err.message); %#ok<AGROW>
      end
    end
  end
  if ~isempty(wrong)
    error('test:failed', '%s bad input, %d of %d rows wrong:\n  %s', module, numel(wrong), size(rows, 1), ...
          strjoin(wrong, sprintf('\n  ')));
  end
end
