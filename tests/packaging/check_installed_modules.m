function check_installed_modules(navwatchDir, packetDir, streamDir)
% The modules of an installed tree answer from where the tree says: navwatch and the packet
% build first, then the stream build after switching folders. Each shows its own help
% text, is taken as the MEX file (a comment-only .m file cannot answer), and runs one
% command; the counters DEBUG returns tell the two builds of pulsetap apart.
addpath(navwatchDir);
addpath(packetDir);
expect_module('navwatch', navwatchDir, 'hasFix');
expect_module('pulsetap', packetDir, 'packet build');
counters = pulsetap(8);                                          % DEBUG
check(isfield(counters, 'packetsMissing') && ~isfield(counters, 'recording'), ...
      'pulsetap in %s is not the packet build', packetDir);
navwatch(0);                                                     % STOP, never started
clear pulsetap
addpath(streamDir);
expect_module('pulsetap', streamDir, 'stream build');
counters = pulsetap(8);
check(isfield(counters, 'recording') && ~isfield(counters, 'packetsMissing'), ...
      'pulsetap in %s is not the stream build', streamDir);
clear pulsetap navwatch
end

function expect_module(name, folder, word)
text = evalc(['help ', name]);
check(~isempty(strfind(text, word)), 'help %s does not show the text from %s:\n%s', name, folder, text);
check(exist(name) == 3, '%s is not taken as a MEX file', name); %#ok<EXIST>
found = which(name);
check(strcmp(fileparts(found), folder), '%s resolves to %s, not into %s', name, found, folder);
end
