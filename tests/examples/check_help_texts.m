function check_help_texts(buildDir)
% help shows each module's text, while calls still reach the MEX file beside it.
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
  feval(name, 8);  % an unknown or debug code: the MEX file answers, a comment-only file could not
  clear(name);
  rmpath(folder);
end
end
