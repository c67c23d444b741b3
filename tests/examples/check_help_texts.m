function check_help_texts(buildDir)
% help shows each module's text, while calls still reach the MEX file beside it, and its
% command table names every command the module answers to (as its unknown-command error
% lists them).
cases = {fullfile(buildDir, 'mex', 'packet'), 'pulsetap', 'GET_UAS_CIP', 'packet build'; ...
         fullfile(buildDir, 'mex', 'stream'), 'pulsetap', 'PULSETAP_DATA_DIR', 'stream build'; ...
         fullfile(buildDir, 'mex'), 'navwatch', 'hasFix', 'latest record'};
for k = 1:size(cases, 1)
  [folder, name, word1, word2] = cases{k, :};
  addpath(folder);
  text = evalc(['help ', name]);
  check(~isempty(strfind(text, word1)) && ~isempty(strfind(text, word2)), ...
        'help %s (from %s) does not show our text:\n%s', name, folder, text);
  check(exist(name) == 3, '%s in %s is not taken as the MEX file', name, folder); %#ok<EXIST>
  commands = {};
  try
    feval(name, 'NO_SUCH_COMMAND');
  catch err
    listed = regexp(err.message, 'the commands are (.*) \(any case\)', 'tokens', 'once');
    check(~isempty(listed), 'no command list in: %s', err.message);
    commands = strsplit(listed{1}, ', ');
  end
  check(numel(commands) >= 3, 'help %s: the module listed no commands', name);
  for c = commands
    % A row of the table: its code (or "-" for a name-only command), then the name.
    check(~isempty(regexp(text, ['\n *(-?\d+|-) +' c{1} ' '], 'once')), ...
          'help %s (%s) has no row for the command %s', name, word2, c{1});
  end
  feval(name, 8);  % an unknown or debug code: the MEX file answers, a comment-only file could not
  clear(name);
  rmpath(folder);
end
end
