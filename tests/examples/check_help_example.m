function check_help_example(buildDir, build)
% The Example of "help pulsetap" runs as written (the folder in its addpath line made this
% tree's), against the simulator: every name it uses is defined, and it gets its data.
folder = fullfile(buildDir, 'mex', build);
text = fileread(fullfile(folder, 'pulsetap.m'));
lines = regexp(text, '\n', 'split');
first = find(~cellfun(@isempty, regexp(lines, '^%\s+Example:')), 1);
check(~isempty(first), 'no Example in the help of the %s build', build);
code = {};
for k = first + 1:numel(lines)
  line = regexprep(lines{k}, '^%     ', '');
  if strcmp(line, lines{k}) || isempty(strtrim(line)), break; end  % the example's end
  code{end + 1} = strrep(line, ['build/mex/', build], folder);
end
check(numel(code) >= 4, 'the example has only %d lines', numel(code));
cleanup = onCleanup(@() clear('pulsetap'));
eval(strjoin(code, sprintf('\n')));
check(s == 1, 'the example''s last request gave status %g', s);
if strcmp(build, 'stream')
  check(size(x, 1) == 4096 && size(x, 2) > 0, 'the recording read back has %d datagrams', size(x, 2));
  delete(file);
else
  check(isequal(size(rd), [6928, 160]), 'the range-Doppler map of the example is %s', mat2str(size(rd)));
end
end
